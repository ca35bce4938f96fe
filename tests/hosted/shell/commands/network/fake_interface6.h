// An IPv6 interface as the IPv6 layer offers it to the shell: a handle with its service binding and settings, beside
// Simple Network and Adapter Information for the link. Its children answer echo requests as the test plans them, when
// the shell polls them; a manual address is taken, refused as a duplicate, or left pending, as the test says.
//
//   FakeInterface6 eth0(shell);
//   eth0.answers = {Answer::kReply, Answer::kSilent};
//   shell.Run("ping6 -n 2 2001:db8::1");
#pragma once

#include <deque>
#include <memory>

#include "base/services/protocol.h"
#include "tests/hosted/shell/commands/network/fake_interface.h"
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

class FakeInterface6 {
 public:
  explicit FakeInterface6(Machine& machine, Interface6Settings settings = {});
  FakeInterface6(const FakeInterface6&) = delete;
  ~FakeInterface6();

  Interface6Settings settings;
  std::vector<Answer> answers;
  EFI_STATUS first_transmit = EFI_SUCCESS;
  ManualOutcome manual_outcome = ManualOutcome::kTaken;
  bool refuse_sets = false;

  // Each SetData as it came, and the requests as they were sent.
  std::vector<std::pair<EFI_IP6_CONFIG_DATA_TYPE, std::vector<uint8_t>>> sets;
  std::vector<std::vector<uint8_t>> requests;
  int children = 0;
  std::optional<EFI_IP6_CONFIG_DATA> configuration;

 private:
  struct Settings : EFI_IP6_CONFIG_PROTOCOL {
    FakeInterface6* owner;
  };
  struct Binding : EFI_SERVICE_BINDING_PROTOCOL {
    FakeInterface6* owner;
  };
  struct Adapter : EFI_ADAPTER_INFORMATION_PROTOCOL {
    FakeInterface6* owner;
  };
  struct Child : EFI_IP6_PROTOCOL {
    FakeInterface6* owner;
    EFI_HANDLE handle = nullptr;
    EFI_IP6_COMPLETION_TOKEN* receive = nullptr;
  };
  struct Delivery {
    uint64_t due;
    std::vector<uint8_t> data;
    EFI_IP6_HEADER header{};
    EFI_IP6_RECEIVE_DATA received{};
    bool delivered = false;
    bool recycled = false;
    Event recycle;
  };

  static EFI_STATUS GetData(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, size_t* size, void* data);
  static EFI_STATUS SetData(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, size_t size,
                            const void* data);
  static EFI_STATUS Transmit(EFI_IP6_PROTOCOL* self, EFI_IP6_COMPLETION_TOKEN* token);

  EFI_STATUS SetManualAddresses(Bytes data);
  void SettleManualAddresses();
  EFI_STATUS CreateChild(EFI_HANDLE* handle);
  EFI_STATUS DestroyChild(EFI_HANDLE handle);
  void Deliver(Child& child);

  Machine& machine_;
  EFI_SIMPLE_NETWORK_MODE mode_{.HwAddressSize = 6, .CurrentAddress = {{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}}};
  EFI_SIMPLE_NETWORK_PROTOCOL network_{.Mode = &mode_};
  Adapter adapter_;
  Binding binding_;
  Settings settings_;
  std::unique_ptr<Child> child_;
  std::deque<Delivery> deliveries_;
  std::vector<EFI_EVENT> manual_events_;
  std::vector<EFI_IP6_CONFIG_MANUAL_ADDRESS> pending_;
  Event settle_timer_;
  // Last, so that the protocols leave before what they point to.
  InstalledProtocols protocols_;
};

}  // namespace lumvo::tests
