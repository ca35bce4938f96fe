// An IPv4 interface as the IPv4 layer offers it to the shell: a handle with its service binding and settings, beside
// Simple Network and Adapter Information for the link. Its children answer echo requests as the test plans them,
// when the shell polls them.
//
//   FakeInterface eth0(shell, {.station = {{192, 0, 2, 5}}});
//   eth0.answers = {Answer::kReply, Answer::kSilent};
//   shell.Run("ping -n 2 192.0.2.1");
#pragma once

#include <deque>
#include <memory>

#include "base/services/event.h"
#include "tests/support/check.h"
#include "tests/support/shell/running_shell.h"
#include "uefi/protocol/adapter_information.h"
#include "uefi/protocol/ip4_config2.h"
#include "uefi/protocol/service_binding.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo::tests {

// What a child does with each echo request, in the order they are sent; a request beyond the plan is answered.
enum class Answer : uint8_t {
  kReply,
  kAtOnce,  // A reply within Transmit, as from the machine's own address.
  kSilent,
  kFromElsewhere,  // A reply, but from another host.
  kWrongLength,    // A reply a byte shorter than the request.
  kInPieces,       // A reply whose header is spread over fragments of 5, 3 and the rest.
  kCutShort,       // A reply whose fragments hold 4 bytes, though its length is the request's.
  kTransmitFails,  // Transmit refuses the request with EFI_DEVICE_ERROR.
};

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

class FakeInterface {
 public:
  explicit FakeInterface(Machine& machine, InterfaceSettings settings = {});
  FakeInterface(const FakeInterface&) = delete;
  ~FakeInterface();

  InterfaceSettings settings;
  std::vector<Answer> answers;
  EFI_STATUS first_transmit = EFI_SUCCESS;  // What Transmit answers to the first request.
  // A manual address that is taken this long after it was set, or never if nothing.
  std::optional<uint64_t> address_delay = 0;
  bool refuse_sets = false;
  // Whether Transmit completes a token at once, or keeps it queued until it is cancelled.
  bool completes_transmits = true;

  // Each SetData as it came, and the requests as they were sent.
  std::vector<std::pair<EFI_IP4_CONFIG2_DATA_TYPE, std::vector<uint8_t>>> sets;
  std::vector<std::vector<uint8_t>> requests;
  int children = 0;
  int cancelled_transmits = 0;
  std::optional<EFI_IP4_CONFIG_DATA> configuration;

 private:
  struct Settings : EFI_IP4_CONFIG2_PROTOCOL {
    FakeInterface* owner;
  };
  struct Binding : EFI_SERVICE_BINDING_PROTOCOL {
    FakeInterface* owner;
  };
  struct Adapter : EFI_ADAPTER_INFORMATION_PROTOCOL {
    FakeInterface* owner;
  };
  struct Child : EFI_IP4_PROTOCOL {
    FakeInterface* owner;
    EFI_HANDLE handle = nullptr;
    EFI_IP4_COMPLETION_TOKEN* receive = nullptr;
    std::vector<EFI_IP4_COMPLETION_TOKEN*> queued;
  };
  struct Delivery {
    uint64_t due;
    Answer answer;
    std::vector<uint8_t> data;
    EFI_IP4_HEADER header{};
    std::vector<uint64_t> receive_data;
    std::deque<std::vector<uint8_t>> pieces;
    bool recycled = false;
    Event recycle;
  };

  static EFI_STATUS GetData(EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE type, size_t* size, void* data);
  static EFI_STATUS SetData(EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE type, size_t size,
                            const void* data);
  static EFI_STATUS Transmit(EFI_IP4_PROTOCOL* self, EFI_IP4_COMPLETION_TOKEN* token);
  static EFI_STATUS Cancel(EFI_IP4_PROTOCOL* self, EFI_IP4_COMPLETION_TOKEN* token);
  static EFI_STATUS Poll(EFI_IP4_PROTOCOL* self);

  EFI_STATUS CreateChild(EFI_HANDLE* handle);
  EFI_STATUS DestroyChild(EFI_HANDLE handle);
  void Deliver(Child& child);
  void TakeManualAddress();

  Machine& machine_;
  EFI_HANDLE handle_ = nullptr;
  EFI_SIMPLE_NETWORK_MODE mode_{.HwAddressSize = 6, .CurrentAddress = {{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}}};
  EFI_SIMPLE_NETWORK_PROTOCOL network_{.Mode = &mode_};
  Adapter adapter_;
  Binding binding_;
  Settings settings_;
  std::unique_ptr<Child> child_;
  std::deque<Delivery> deliveries_;
  std::vector<EFI_EVENT> address_events_;
  EFI_IP4_CONFIG2_MANUAL_ADDRESS pending_address_{};
  Event address_timer_;
};

// Runs a line that may be quiet for longer than the shell fixture waits, up to its prompt.
std::string RunToPrompt(RunningShell& shell, std::string_view line);

// The pool in use after the line ran once more, run where the shell keeps no history of it.
size_t PoolAfterRunning(RunningShell& shell, std::u16string_view line);

// How much more pool is in use after the line ran with each of its allocations failing in turn. The shell itself loses
// a little in its first such run, once, so a test sweeps a line that does nothing else first.
size_t LeakUnderFailedAllocations(RunningShell& shell, std::u16string_view line);

}  // namespace lumvo::tests
