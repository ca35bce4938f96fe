// An IPv6 layer played by the test, as much of it as TCP stands on: a controller with the IPv6 service binding,
// whose children hand every datagram they send to the test and receive what the test puts on the wire, filtered by
// next header and by the configured remote. The mode data lists the layer's addresses in pool memory that the
// caller frees, as the real layer does.
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <vector>

#include "base/image/image.h"
#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "uefi/protocol/ip6.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::tests {

// Deliver completes queued receive tokens before it returns, and Transmit collects what comes down
// in sent, so a test drives both directions from its own code. Installed interfaces point into
// binding_ and into each Child, so the fake must stay at its address and outlive the drivers' use
// of it.
class FakeIp6 {
 public:
  struct Datagram {
    EFI_IPv6_ADDRESS source{}, destination{};
    uint8_t next_header = 6;
    std::vector<uint8_t> payload;
    EFI_STATUS status = EFI_SUCCESS;  // EFI_ICMP_ERROR for an error, whose payload is the ICMPv6 message.
  };

  struct Child {
    FakeIp6* ip;
    EFI_IP6_PROTOCOL protocol;
    EFI_HANDLE handle = nullptr;
    // Empty until Configure succeeds and again after Configure with null. While it is empty,
    // Transmit and Receive answer EFI_NOT_STARTED and Deliver passes the child by.
    std::optional<EFI_IP6_CONFIG_DATA> configuration;
    std::list<EFI_IP6_COMPLETION_TOKEN*> receives;
  };

  // The default of 1240 leaves 1220 bytes of data behind a 20-byte TCP header. current_ is set
  // before the binding is installed, so that a CreateChild through it finds its fake.
  explicit FakeIp6(std::vector<EFI_IP6_ADDRESS_INFO> addresses, uint32_t max_packet_size = 1220 + 20)
      : addresses_(std::move(addresses)), max_packet_size_(max_packet_size) {
    binding_ = {&FakeIp6::CreateChild, &FakeIp6::DestroyChild};
    current_ = this;
    controller_ = Must(InstallForGood(nullptr, {ProtocolInterface(EFI_IP6_PROTOCOL::kServiceBindingGuid, &binding_)}));
  }
  ~FakeIp6() { current_ = nullptr; }

  EFI_HANDLE Controller() const { return controller_; }
  void Connect() const { EXPECT_OK(BootServices().ConnectController(controller_, nullptr, nullptr, true)); }
  // Children already configured keep their configuration. The new list shows in the next
  // GetModeData, and an empty one makes later Configure calls fail with EFI_NO_MAPPING.
  void SetAddresses(std::vector<EFI_IP6_ADDRESS_INFO> addresses) { addresses_ = std::move(addresses); }

  size_t Deliver(const Datagram& datagram) {
    size_t taken = 0;
    // Signalling a token can run a notify function that creates or destroys children. The loop
    // therefore walks a snapshot of pointers and looks each one up in children_ before
    // dereferencing it.
    std::vector<Child*> present;
    for (const std::unique_ptr<Child>& child : children_) present.push_back(child.get());
    for (Child* child : present) {
      const bool still_there = std::ranges::any_of(children_, [&](const auto& each) { return each.get() == child; });
      // Nothing is kept for later: a child without a queued receive misses the datagram and is not
      // counted in the result.
      if (!still_there || !child->configuration || child->receives.empty()) continue;
      const EFI_IP6_CONFIG_DATA& config = *child->configuration;
      // An ICMP error skips both this test and the address test, so it goes to each configured
      // child that has a receive queued.
      if (datagram.status != EFI_ICMP_ERROR && config.DefaultProtocol != datagram.next_header) continue;
      if (datagram.status != EFI_ICMP_ERROR &&
          std::memcmp(&config.DestinationAddress, &datagram.source, sizeof datagram.source) != 0)
        continue;
      ++taken;
      EFI_IP6_COMPLETION_TOKEN* token = child->receives.front();
      // The token leaves the queue before its event is signalled, so the notify function can queue
      // the same token again. Status and data are filled in first because that function may read
      // them.
      child->receives.pop_front();
      token->Status = datagram.status;
      token->Packet.RxData = MakeReceiveData(datagram);
      EXPECT_OK(BootServices().SignalEvent(token->Event));
    }
    return taken;
  }

  std::vector<Datagram> sent;
  size_t Outstanding() const { return outstanding_; }

 private:
  // One heap object holds the header and the payload that data points to, so those pointers stay
  // valid until the recycle event deletes the whole.
  struct Received {
    EFI_IP6_RECEIVE_DATA data;
    EFI_IP6_HEADER header;
    std::vector<uint8_t> payload;
    FakeIp6* ip;
  };

  EFI_IP6_RECEIVE_DATA* MakeReceiveData(const Datagram& datagram) {
    auto* received = new Received{};
    received->ip = this;
    received->payload = datagram.payload;
    // Length goes out big-endian: a payload of 20 bytes, 0x0014, is stored as 0x1400. An error is
    // marked as 58, ICMPv6, whatever the datagram's own next_header says.
    received->header = {.TrafficClassH = 0,
                        .Version = 6,
                        .FlowLabelH = 0,
                        .TrafficClassL = 0,
                        .FlowLabelL = 0,
                        .PayloadLength = std::byteswap(static_cast<uint16_t>(datagram.payload.size())),
                        .NextHeader = datagram.status == EFI_ICMP_ERROR ? uint8_t{58} : datagram.next_header,
                        .HopLimit = 64,
                        .SourceAddress = datagram.source,
                        .DestinationAddress = datagram.destination};
    EFI_EVENT recycle = nullptr;
    // The receiver ends its loan by signalling this event, after which neither the data nor its
    // fragment may be read. The notify function also counts down in the fake, which must therefore
    // still exist.
    EXPECT_OK(BootServices().CreateEvent(
        EVT_NOTIFY_SIGNAL, TPL_NOTIFY,
        [](EFI_EVENT event, void* context) {
          auto* done = static_cast<Received*>(context);
          --done->ip->outstanding_;
          EXPECT_OK(BootServices().CloseEvent(event));
          delete done;
        },
        received, &recycle));
    received->data = {.TimeStamp = {},
                      .RecycleSignal = recycle,
                      .HeaderLength = 40,
                      .Header = &received->header,
                      .DataLength = static_cast<uint32_t>(received->payload.size()),
                      .FragmentCount = 1,
                      .FragmentTable = {{static_cast<uint32_t>(received->payload.size()), received->payload.data()}}};
    ++outstanding_;
    return &received->data;
  }

  static Child& ChildOf(EFI_IP6_PROTOCOL* protocol) {
    // The protocol is a member of Child, so stepping back by its offset gives the Child. This
    // holds just for pointers that CreateChild installed.
    return *reinterpret_cast<Child*>(reinterpret_cast<uint8_t*>(protocol) - offsetof(Child, protocol));
  }

  static EFI_STATUS CreateChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE* handle) {
    auto child = std::make_unique<Child>();
    child->ip = current_;
    // The three null entries are Groups, Routes and Neighbors, which the code under test must not
    // call.
    child->protocol = {&FakeIp6::GetModeData, &FakeIp6::Configure, nullptr,          nullptr,       nullptr,
                       &FakeIp6::Transmit,    &FakeIp6::Receive,   &FakeIp6::Cancel, &FakeIp6::Poll};
    // With a null *handle the boot services make a new handle, so it is read back afterwards. On
    // failure the unique_ptr frees the child and children_ is unchanged.
    const EFI_STATUS status = BootServices().InstallProtocolInterface(handle, &EFI_IP6_PROTOCOL::kGuid,
                                                                      EFI_NATIVE_INTERFACE, &child->protocol);
    if (EFI_ERROR(status)) return status;
    child->handle = *handle;
    current_->children_.push_back(std::move(child));
    return EFI_SUCCESS;
  }

  static EFI_STATUS DestroyChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE handle) {
    auto& children = current_->children_;
    const auto found = std::ranges::find_if(children, [&](const auto& child) { return child->handle == handle; });
    if (found == children.end()) return EFI_UNSUPPORTED;
    // If the uninstall is refused, the child stays whole with its tokens queued. Otherwise the
    // tokens are aborted before erase frees the child that holds them.
    const EFI_STATUS status =
        BootServices().UninstallProtocolInterface(handle, &EFI_IP6_PROTOCOL::kGuid, &(*found)->protocol);
    if (EFI_ERROR(status)) return status;
    Abort(**found);
    children.erase(found);
    return EFI_SUCCESS;
  }

  static void Abort(Child& child) {
    // The queue is detached first, so a receive that a notify function queues during the loop
    // lands in the fresh list and is not aborted with the old ones.
    for (EFI_IP6_COMPLETION_TOKEN* token : std::exchange(child.receives, {})) {
      token->Status = EFI_ABORTED;
      EXPECT_OK(BootServices().SignalEvent(token->Event));
    }
  }

  static EFI_STATUS GetModeData(EFI_IP6_PROTOCOL* self, EFI_IP6_MODE_DATA* mode, EFI_MANAGED_NETWORK_CONFIG_DATA*,
                                EFI_SIMPLE_NETWORK_MODE*) {
    Child& child = ChildOf(self);
    if (mode == nullptr) return EFI_SUCCESS;
    *mode = {};
    mode->IsStarted = child.configuration.has_value();
    mode->MaxPacketSize = child.ip->max_packet_size_;
    if (child.configuration) mode->ConfigData = *child.configuration;
    const std::vector<EFI_IP6_ADDRESS_INFO>& addresses = child.ip->addresses_;
    mode->AddressCount = static_cast<uint32_t>(addresses.size());
    // With no addresses no pool is taken: AddressList stays null and the caller has nothing to
    // free.
    if (!addresses.empty()) {
      void* list = nullptr;
      EXPECT_OK(BootServices().AllocatePool(EfiBootServicesData, addresses.size() * sizeof addresses[0], &list));
      std::memcpy(list, addresses.data(), addresses.size() * sizeof addresses[0]);
      mode->AddressList = static_cast<EFI_IP6_ADDRESS_INFO*>(list);
    }
    return EFI_SUCCESS;
  }

  static EFI_STATUS Configure(EFI_IP6_PROTOCOL* self, const EFI_IP6_CONFIG_DATA* config) {
    Child& child = ChildOf(self);
    if (config == nullptr) {
      Abort(child);
      child.configuration.reset();
      return EFI_SUCCESS;
    }
    if (child.ip->addresses_.empty()) return EFI_NO_MAPPING;
    child.configuration = *config;
    return EFI_SUCCESS;
  }

  static EFI_STATUS Transmit(EFI_IP6_PROTOCOL* self, EFI_IP6_COMPLETION_TOKEN* token) {
    Child& child = ChildOf(self);
    if (!child.configuration) return EFI_NOT_STARTED;
    const EFI_IP6_TRANSMIT_DATA& data = *token->Packet.TxData;
    // As the IPv6 layer has it: a child configured with a destination sends only there, and names none itself.
    const EFI_IPv6_ADDRESS& configured = child.configuration->DestinationAddress;
    const bool configured_zero = std::ranges::all_of(configured.Addr, [](uint8_t byte) { return byte == 0; });
    const bool given_zero = std::ranges::all_of(data.DestinationAddress.Addr, [](uint8_t byte) { return byte == 0; });
    // Exactly one side must name the destination. Two zero addresses leave none, and two set ones
    // are refused even when they are equal.
    if (configured_zero == given_zero) return EFI_INVALID_PARAMETER;
    Datagram datagram{.source = child.configuration->StationAddress,
                      .destination = configured_zero ? data.DestinationAddress : configured,
                      .next_header = data.NextHeader};
    // Fragments are joined, so a 20-byte header and 100 bytes of data appear in sent as one
    // payload of 120. The copy is complete before the token is signalled.
    for (const EFI_IP6_FRAGMENT_DATA& fragment : std::span(data.FragmentTable, data.FragmentCount)) {
      const auto* bytes = static_cast<const uint8_t*>(fragment.FragmentBuffer);
      datagram.payload.insert(datagram.payload.end(), bytes, bytes + fragment.FragmentLength);
    }
    EXPECT_EQ(datagram.payload.size(), data.DataLength);
    child.ip->sent.push_back(std::move(datagram));
    token->Status = EFI_SUCCESS;
    return BootServices().SignalEvent(token->Event);
  }

  static EFI_STATUS Receive(EFI_IP6_PROTOCOL* self, EFI_IP6_COMPLETION_TOKEN* token) {
    Child& child = ChildOf(self);
    if (!child.configuration) return EFI_NOT_STARTED;
    child.receives.push_back(token);
    return EFI_SUCCESS;
  }

  static EFI_STATUS Cancel(EFI_IP6_PROTOCOL* self, EFI_IP6_COMPLETION_TOKEN* token) {
    Child& child = ChildOf(self);
    // A null token cancels the whole queue and succeeds even if it is empty; a named token that
    // has already completed gives EFI_NOT_FOUND.
    if (token == nullptr) {
      Abort(child);
      return EFI_SUCCESS;
    }
    const auto found = std::ranges::find(child.receives, token);
    if (found == child.receives.end()) return EFI_NOT_FOUND;
    child.receives.erase(found);
    token->Status = EFI_ABORTED;
    return BootServices().SignalEvent(token->Event);
  }

  static EFI_STATUS Poll(EFI_IP6_PROTOCOL*) { return EFI_SUCCESS; }

  // The service binding's functions find the fake through this pointer, so one fake can serve at a
  // time.
  static inline FakeIp6* current_ = nullptr;
  std::vector<EFI_IP6_ADDRESS_INFO> addresses_;
  uint32_t max_packet_size_;
  EFI_SERVICE_BINDING_PROTOCOL binding_{};
  EFI_HANDLE controller_ = nullptr;
  std::list<std::unique_ptr<Child>> children_;
  size_t outstanding_ = 0;
};

}  // namespace lumvo::tests
