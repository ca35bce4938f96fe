// An IPv4 interface as the IPv4 layer offers it to the shell: its settings hold an address with its mask, routes, a
// policy and name servers, and a manual address is taken at once, after a while or never, as the test says.
//
//   FakeInterface eth0(shell, {.station = {{192, 0, 2, 5}}});
//   eth0.answers = {Answer::kReply, Answer::kSilent};
//   shell.Run("ping -n 2 192.0.2.1");
#pragma once

#include "tests/hosted/shell/commands/network/fake_ip_interface.h"
#include "uefi/protocol/ip4.h"
#include "uefi/protocol/ip4_config2.h"

namespace lumvo::tests {

struct InterfaceSettings {
  std::u16string name = u"eth0";
  EFI_IPv4_ADDRESS station{{192, 0, 2, 5}};
  EFI_IPv4_ADDRESS mask{{255, 255, 255, 0}};
  std::vector<EFI_IP4_ROUTE_TABLE> routes = {{{{192, 0, 2, 0}}, {{255, 255, 255, 0}}, {}}, {{}, {}, {{192, 0, 2, 1}}}};
  EFI_IP4_CONFIG2_POLICY policy = Ip4Config2PolicyStatic;
  std::vector<EFI_IPv4_ADDRESS> dns_servers;
  EFI_STATUS media = EFI_SUCCESS;  // What Adapter Information tells; EFI_DEVICE_ERROR where it cannot.
  bool started = true;
};

struct Ip4InterfaceVersion {
  using Protocol = EFI_IP4_PROTOCOL;
  using Token = EFI_IP4_COMPLETION_TOKEN;
  using ConfigData = EFI_IP4_CONFIG_DATA;
  using TransmitData = EFI_IP4_TRANSMIT_DATA;
  using ReceiveData = EFI_IP4_RECEIVE_DATA;
  using Fragment = EFI_IP4_FRAGMENT_DATA;
  using Header = EFI_IP4_HEADER;
  using SettingsProtocol = EFI_IP4_CONFIG2_PROTOCOL;
  using DataType = EFI_IP4_CONFIG2_DATA_TYPE;
  using Settings = InterfaceSettings;
};

class FakeInterface : public FakeIpInterface<FakeInterface, Ip4InterfaceVersion> {
 public:
  explicit FakeInterface(Machine& machine, InterfaceSettings settings = {})
      : FakeIpInterface(machine, std::move(settings)) {}

  // A manual address that is taken this long after it was set, or never if nothing.
  std::optional<uint64_t> address_delay = 0;

 private:
  friend FakeIpInterface;

  static EFI_IP4_CONFIG2_PROTOCOL SettingsTable();
  static EFI_STATUS GetData(EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE type, size_t* size, void* data);
  static EFI_STATUS SetData(EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE type, size_t size,
                            const void* data);
  void TakeManualAddress();
  void FillReply(Delivery& delivery, Answer answer, const EFI_IP4_TRANSMIT_DATA& transmit);

  std::vector<EFI_EVENT> address_events_;
  EFI_IP4_CONFIG2_MANUAL_ADDRESS pending_address_{};
  Event address_timer_;
};

}  // namespace lumvo::tests
