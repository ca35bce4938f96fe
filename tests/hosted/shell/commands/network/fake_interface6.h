// An IPv6 interface as the IPv6 layer offers it to the shell: its settings hold addresses, routes, a policy, the
// interface id, duplicate address detection and name servers, and a manual address is taken, refused as a duplicate,
// or left pending, as the test says.
//
//   FakeInterface6 eth0(shell);
//   eth0.answers = {Answer::kReply, Answer::kSilent};
//   shell.Run("ping6 -n 2 2001:db8::1");
#pragma once

#include "tests/hosted/shell/commands/network/fake_ip_interface.h"
#include "uefi/protocol/ip6.h"
#include "uefi/protocol/ip6_config.h"

namespace lumvo::tests {

EFI_IPv6_ADDRESS Ip6(std::initializer_list<uint16_t> groups);

struct Interface6Settings {
  std::u16string name = u"eth0";
  std::vector<EFI_IP6_ADDRESS_INFO> addresses = {{Ip6({0xFE80, 0, 0, 0, 0x5054, 0xFF, 0xFE12, 0x3456}), 64},
                                                 {Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 5}), 64}};
  std::vector<EFI_IP6_ROUTE_TABLE> routes = {{{}, Ip6({0xFE80}), 64}, {Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 1}), {}, 0}};
  EFI_IP6_CONFIG_POLICY policy = Ip6ConfigPolicyManual;
  uint32_t dad_transmits = 1;
  std::optional<EFI_IP6_CONFIG_INTERFACE_ID> interface_id;
  std::vector<EFI_IPv6_ADDRESS> dns_servers;
  EFI_STATUS media = EFI_SUCCESS;  // What Adapter Information tells; EFI_DEVICE_ERROR where it cannot.
  bool started = true;
};

// What becomes of a manual address that is set.
enum class ManualOutcome : uint8_t {
  kTaken,       // At once.
  kTakenLater,  // After a second, as duplicate address detection ends.
  kDuplicate,   // After a second, and left out of the interface's addresses.
  kNever,       // It stays pending.
};

struct Ip6InterfaceVersion {
  using Protocol = EFI_IP6_PROTOCOL;
  using Token = EFI_IP6_COMPLETION_TOKEN;
  using ConfigData = EFI_IP6_CONFIG_DATA;
  using TransmitData = EFI_IP6_TRANSMIT_DATA;
  using ReceiveData = EFI_IP6_RECEIVE_DATA;
  using Fragment = EFI_IP6_FRAGMENT_DATA;
  using Header = EFI_IP6_HEADER;
  using SettingsProtocol = EFI_IP6_CONFIG_PROTOCOL;
  using DataType = EFI_IP6_CONFIG_DATA_TYPE;
  using Settings = Interface6Settings;
};

class FakeInterface6 : public FakeIpInterface<FakeInterface6, Ip6InterfaceVersion> {
 public:
  explicit FakeInterface6(Machine& machine, Interface6Settings settings = {})
      : FakeIpInterface(machine, std::move(settings)) {}
  ~FakeInterface6();

  ManualOutcome manual_outcome = ManualOutcome::kTaken;

 private:
  friend FakeIpInterface;

  static EFI_IP6_CONFIG_PROTOCOL SettingsTable();
  static EFI_STATUS GetData(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, size_t* size, void* data);
  static EFI_STATUS SetData(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, size_t size,
                            const void* data);
  EFI_STATUS SetManualAddresses(Bytes data);
  void SettleManualAddresses();
  void FillReply(Delivery& delivery, Answer answer, const EFI_IP6_TRANSMIT_DATA& transmit);

  std::vector<EFI_EVENT> manual_events_;
  std::vector<EFI_IP6_CONFIG_MANUAL_ADDRESS> pending_;
  Event settle_timer_;
};

}  // namespace lumvo::tests
