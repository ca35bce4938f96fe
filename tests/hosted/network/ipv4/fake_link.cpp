// The NIC that the IPv4 layer's tests play.
#include "tests/hosted/network/ipv4/fake_link.h"

#include <algorithm>

#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/control_messages.h"
#include "base/net/layer_utilities.h"
#include "base/services/event.h"

namespace lumvo::tests {

// Plays a network card for the IPv4 layer: two service bindings on one handle create
// managed-network and ARP children, whose function tables act on the owning FakeLink. What the
// layer transmits is copied into sent_. What a test delivers completes a receive token that the
// layer queued earlier, and stays in held_ until the layer signals its recycle event. ARP requests
// are answered from the test's tables or wait in their child until the test ends them. Deliver,
// Transmit and AnswerResolutions signal through one helper that also runs the deferred calls, so a
// test can check their effects as soon as they return.
struct FakeLink::MnpChild {
  // Must stay the first member: the layer hands back a pointer to it, and ChildOf takes that
  // address for the whole child's.
  EFI_MANAGED_NETWORK_PROTOCOL protocol;
  FakeLink* link;
  EFI_HANDLE handle = nullptr;
  bool configured = false;
  // Posted tokens, oldest first. Only the pointers are kept; the tokens stay the caller's and must
  // live until they are completed or cancelled.
  std::deque<EFI_MANAGED_NETWORK_COMPLETION_TOKEN*> receives;
};

struct FakeLink::ArpChild {
  // A request that waits: the address asked for, the event to signal, and the caller's buffer,
  // which must stay valid until the answer is written into it.
  struct Pending {
    EFI_IPv4_ADDRESS target;
    EFI_EVENT event;
    EFI_MAC_ADDRESS* mac;
  };

  EFI_ARP_PROTOCOL protocol;
  FakeLink* link;
  EFI_HANDLE handle = nullptr;
  std::vector<Pending> pending;
};

struct FakeLink::Held {
  FakeLink* link;
  std::vector<uint8_t> bytes;
  EFI_MANAGED_NETWORK_RECEIVE_DATA receive{};
  EFI_EVENT recycle = nullptr;
};

namespace {

// Turns the protocol pointer that a caller passes back into the child around it. This holds only
// for a Child whose protocol is its first member.
template <class Child, class Protocol>
Child& ChildOf(Protocol* protocol) {
  return *reinterpret_cast<Child*>(protocol);
}

// Describes an initialized Ethernet card with 6-byte addresses and a 14-byte header. The 1500
// bytes are what the tests' fragment sizes rest on: less a 20-byte IPv4 header, 1480 remain for
// each piece.
EFI_SIMPLE_NETWORK_MODE ModeOf(bool media_present) {
  EFI_SIMPLE_NETWORK_MODE mode{};
  mode.State = EfiSimpleNetworkInitialized;
  mode.HwAddressSize = 6;
  mode.MediaHeaderSize = 14;
  mode.MaxPacketSize = 1500;
  mode.IfType = 1;
  std::copy_n(FakeLink::kMac, 6, mode.CurrentAddress.Addr);
  std::copy_n(FakeLink::kMac, 6, mode.PermanentAddress.Addr);
  std::fill_n(mode.BroadcastAddress.Addr, 6, 0xFF);
  mode.MediaPresentSupported = true;
  mode.MediaPresent = media_present;
  return mode;
}

// Signalling alone may leave work that the layer has put off; running the deferred calls here
// finishes it before the caller goes on.
void Signal(EFI_EVENT event) {
  ASSERT_OK(BootServices().SignalEvent(event));
  RunDeferredCalls();
}

}  // namespace

FakeLink::FakeLink() {
  // The children's create and destroy functions get only the address of the protocol, so the link
  // travels behind it in the same Binding.
  mnp_binding_ = {{CreateMnp, DestroyMnp}, this};
  arp_binding_ = {{CreateArp, DestroyArp}, this};
  MAC_ADDR_DEVICE_PATH node{.IfType = 1};
  std::copy_n(kMac, 6, node.MacAddress.Addr);
  path_ = Must(DevicePathBuilder().AppendNode(node).Finish());
  // nic_ is null here, so the call makes a new handle. The interfaces installed are pointers into
  // this object, which therefore must keep its address.
  EXPECT_OK(BootServices().InstallMultipleProtocolInterfaces(
      &nic_, &EFI_DEVICE_PATH_PROTOCOL::kGuid, path_.Raw(), &EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid,
      &mnp_binding_.protocol, &EFI_ARP_PROTOCOL::kServiceBindingGuid, &arp_binding_.protocol, nullptr));
}

// Defined here because destroying the lists needs the complete types of the children and the held
// frames.
FakeLink::~FakeLink() = default;

// Leaves sent_ empty, so a frame is returned once. Tests also call it to discard the traffic of
// their setup.
std::vector<SentFrame> FakeLink::TakeSent() { return std::exchange(sent_, {}); }

// Gives the datagram to the first child that is configured and has a token posted, not to all of
// them.
bool FakeLink::Deliver(const std::vector<uint8_t>& datagram, bool broadcast) {
  for (MnpChild& child : mnp_children_) {
    if (!child.configured || child.receives.empty()) continue;
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN* token = child.receives.front();
    // The token leaves the queue before it is signalled, because the layer may post it again from
    // within Signal.
    child.receives.pop_front();
    Held& held = held_.emplace_back(this, datagram);
    // Runs when the layer gives the frame back. Erasing the list node frees the context itself, so
    // the event is closed first and nothing uses the frame afterwards.
    const auto recycle = [](EFI_EVENT event, void* context) {
      auto& frame = *static_cast<Held*>(context);
      Ignore(BootServices().CloseEvent(event));
      frame.link->held_.remove_if([&](const Held& candidate) { return &candidate == &frame; });
    };
    EXPECT_OK(BootServices().CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, recycle, &held, &held.recycle));
    // Copied only now, since CreateEvent has just filled held.recycle.
    held.receive.RecycleEvent = held.recycle;
    // Counts the 14-byte media header although PacketData starts at the datagram: 28 bytes of
    // datagram give a packet length of 42 and a data length of 28.
    held.receive.PacketLength = static_cast<uint32_t>(datagram.size() + 14);
    held.receive.HeaderLength = 14;
    held.receive.AddressLength = 6;
    held.receive.DataLength = static_cast<uint32_t>(datagram.size());
    held.receive.BroadcastFlag = broadcast;
    held.receive.ProtocolType = 0x0800;
    held.receive.PacketData = held.bytes.data();
    token->Status = EFI_SUCCESS;
    token->Packet.RxData = &held.receive;
    // The layer may recycle the frame inside this call, so neither held nor the token is touched
    // after it.
    Signal(token->Event);
    return true;
  }
  return false;
}

// Returns a copy, so a caller can disconnect the handles one by one while DestroyMnp erases
// children from the list.
std::vector<EFI_HANDLE> FakeLink::ManagedChildHandles() const {
  std::vector<EFI_HANDLE> handles;
  for (const MnpChild& child : mnp_children_) handles.push_back(child.handle);
  return handles;
}

size_t FakeLink::PendingResolutions() const {
  size_t count = 0;
  for (const ArpChild& child : arp_children_) count += child.pending.size();
  return count;
}

void FakeLink::AnswerResolutions() {
  for (ArpChild& child : arp_children_) {
    // The waiting list is taken out before any event is signalled. A request made from within
    // Signal lands in the emptied list and waits for the next call.
    for (const ArpChild::Pending& pending : std::exchange(child.pending, {})) {
      *pending.mac = {};
      // The caller's buffer was zeroed just before, so an unknown neighbour ends with an all-zero
      // address, which stands for failure.
      if (const auto known = neighbours_.find(Ipv4ToHost(pending.target)); known != neighbours_.end()) {
        std::copy(known->second.begin(), known->second.end(), pending.mac->Addr);
      }
      Signal(pending.event);
    }
  }
}

EFI_STATUS FakeLink::CreateMnp(EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE* handle) {
  FakeLink& link = *reinterpret_cast<Binding*>(self)->link;
  // A list node keeps its address while others come and go, as the installed protocol pointer
  // needs.
  MnpChild& child = link.mnp_children_.emplace_back();
  child.link = &link;
  child.protocol = {
      .GetModeData = [](EFI_MANAGED_NETWORK_PROTOCOL* self, EFI_MANAGED_NETWORK_CONFIG_DATA* configuration,
                        EFI_SIMPLE_NETWORK_MODE* mode) -> EFI_STATUS {
        MnpChild& child = ChildOf<MnpChild>(self);
        // The mode is filled in even for a child that is not configured; only the configuration
        // waits for that.
        if (mode != nullptr) *mode = ModeOf(child.link->media_present_);
        if (!child.configured) return EFI_NOT_STARTED;
        if (configuration != nullptr) *configuration = child.link->configuration_;
        return EFI_SUCCESS;
      },
      .Configure = [](EFI_MANAGED_NETWORK_PROTOCOL* self,
                      const EFI_MANAGED_NETWORK_CONFIG_DATA* configuration) -> EFI_STATUS {
        MnpChild& child = ChildOf<MnpChild>(self);
        // A null configuration stops the child but leaves configuration_ as it was. That record is
        // shared by the link's children and holds the last one given.
        child.configured = configuration != nullptr;
        if (configuration != nullptr) child.link->configuration_ = *configuration;
        return EFI_SUCCESS;
      },
      .McastIpToMac = [](EFI_MANAGED_NETWORK_PROTOCOL*, BOOLEAN, const EFI_IP_ADDRESS* ip,
                         EFI_MAC_ADDRESS* mac) -> EFI_STATUS {
        *mac = {{0x01, 0x00, 0x5E, static_cast<uint8_t>(ip->v4.Addr[1] & 0x7F), ip->v4.Addr[2], ip->v4.Addr[3]}};
        return EFI_SUCCESS;
      },
      .Groups = [](EFI_MANAGED_NETWORK_PROTOCOL* self, BOOLEAN join, const EFI_MAC_ADDRESS*) -> EFI_STATUS {
        MnpChild& child = ChildOf<MnpChild>(self);
        // Keeps one count for all children, joins less leaves, without looking at which group is
        // meant.
        if (join) {
          ++child.link->groups_;
        } else {
          --child.link->groups_;
        }
        return EFI_SUCCESS;
      },
      .Transmit = [](EFI_MANAGED_NETWORK_PROTOCOL* self, EFI_MANAGED_NETWORK_COMPLETION_TOKEN* token) -> EFI_STATUS {
        MnpChild& child = ChildOf<MnpChild>(self);
        const EFI_MANAGED_NETWORK_TRANSMIT_DATA& data = *token->Packet.TxData;
        // The bytes are copied, because the fragments belong to the sender and may be reused once
        // the token is signalled.
        SentFrame frame;
        frame.destination.assign(data.DestinationAddress->Addr, data.DestinationAddress->Addr + 6);
        for (uint16_t index = 0; index < data.FragmentCount; ++index) {
          const auto* bytes = static_cast<const uint8_t*>(data.FragmentTable[index].FragmentBuffer);
          frame.data.insert(frame.data.end(), bytes, bytes + data.FragmentTable[index].FragmentLength);
        }
        EXPECT_EQ(frame.data.size(), data.DataLength);
        child.link->sent_.push_back(std::move(frame));
        // Status and record are in place before the event is signalled, so a callback already
        // finds both.
        token->Status = EFI_SUCCESS;
        Signal(token->Event);
        return EFI_SUCCESS;
      },
      .Receive = [](EFI_MANAGED_NETWORK_PROTOCOL* self, EFI_MANAGED_NETWORK_COMPLETION_TOKEN* token) -> EFI_STATUS {
        MnpChild& child = ChildOf<MnpChild>(self);
        if (!child.configured) return EFI_NOT_STARTED;
        child.receives.push_back(token);
        return EFI_SUCCESS;
      },
      .Cancel = [](EFI_MANAGED_NETWORK_PROTOCOL* self, EFI_MANAGED_NETWORK_COMPLETION_TOKEN* token) -> EFI_STATUS {
        MnpChild& child = ChildOf<MnpChild>(self);
        const auto found = std::ranges::find(child.receives, token);
        if (found == child.receives.end()) return EFI_NOT_FOUND;
        // Erased before the signal, since a callback may post to the same queue.
        child.receives.erase(found);
        token->Status = EFI_ABORTED;
        Signal(token->Event);
        return EFI_SUCCESS;
      },
      .Poll = [](EFI_MANAGED_NETWORK_PROTOCOL*) -> EFI_STATUS { return EFI_SUCCESS; },
  };
  // The pool may be failing on purpose: then there is no child.
  if (const EFI_STATUS status = BootServices().InstallMultipleProtocolInterfaces(
          &child.handle, &EFI_MANAGED_NETWORK_PROTOCOL::kGuid, &child.protocol, nullptr);
      EFI_ERROR(status)) {
    // The new child is the last in the list, so this removes just what was added, and the caller's
    // handle stays unwritten.
    link.mnp_children_.pop_back();
    return status;
  }
  *handle = child.handle;
  return EFI_SUCCESS;
}

EFI_STATUS FakeLink::DestroyMnp(EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE handle) {
  FakeLink& link = *reinterpret_cast<Binding*>(self)->link;
  for (auto child = link.mnp_children_.begin(); child != link.mnp_children_.end(); ++child) {
    if (child->handle != handle) continue;
    // The protocol comes off the handle before the child is erased, since the interface lies
    // inside the list node.
    TRY(BootServices().UninstallMultipleProtocolInterfaces(handle, &EFI_MANAGED_NETWORK_PROTOCOL::kGuid,
                                                           &child->protocol, nullptr));
    link.mnp_children_.erase(child);
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS FakeLink::CreateArp(EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE* handle) {
  FakeLink& link = *reinterpret_cast<Binding*>(self)->link;
  ArpChild& child = link.arp_children_.emplace_back();
  child.link = &link;
  child.protocol = {
      .Configure = [](EFI_ARP_PROTOCOL*, const EFI_ARP_CONFIG_DATA*) -> EFI_STATUS { return EFI_SUCCESS; },
      .Add = [](EFI_ARP_PROTOCOL*, BOOLEAN, void*, void*, uint32_t, BOOLEAN) -> EFI_STATUS { return EFI_UNSUPPORTED; },
      .Find = [](EFI_ARP_PROTOCOL*, BOOLEAN, void*, uint32_t*, uint32_t*, EFI_ARP_FIND_DATA**, BOOLEAN) -> EFI_STATUS {
        return EFI_UNSUPPORTED;
      },
      .Delete = [](EFI_ARP_PROTOCOL*, BOOLEAN, void*) -> EFI_STATUS { return EFI_UNSUPPORTED; },
      .Flush = [](EFI_ARP_PROTOCOL*) -> EFI_STATUS { return EFI_UNSUPPORTED; },
      .Request = [](EFI_ARP_PROTOCOL* self, void* target, EFI_EVENT event, void* mac) -> EFI_STATUS {
        ArpChild& child = ChildOf<ArpChild>(self);
        EFI_IPv4_ADDRESS address;
        // The target comes as four bytes in network order; the tables are keyed by host-order
        // numbers, as Ip builds them.
        std::copy_n(static_cast<const uint8_t*>(target), 4, address.Addr);
        const auto known = child.link->neighbours_.find(Ipv4ToHost(address));
        // A known neighbour is answered in the return value, and the event stays unsignalled.
        if (known != child.link->neighbours_.end()) {
          std::copy(known->second.begin(), known->second.end(), static_cast<uint8_t*>(mac));
          return EFI_SUCCESS;
        }
        // The request is not queued here, so AnswerResolutions does not signal its event a second
        // time.
        if (const auto answer = child.link->answered_at_once_.find(Ipv4ToHost(address));
            answer != child.link->answered_at_once_.end() && event != nullptr) {
          std::copy(answer->second.begin(), answer->second.end(), static_cast<uint8_t*>(mac));
          Ignore(BootServices().SignalEvent(event));
          RunDeferredCalls();
          return EFI_NOT_READY;
        }
        // Without an event there is nothing to wake the caller with, so the request is not
        // remembered and the caller has to ask again.
        if (event != nullptr) child.pending.push_back({address, event, static_cast<EFI_MAC_ADDRESS*>(mac)});
        return EFI_NOT_READY;
      },
      .Cancel = [](EFI_ARP_PROTOCOL* self, void* target, EFI_EVENT event) -> EFI_STATUS {
        ArpChild& child = ChildOf<ArpChild>(self);
        const size_t before = child.pending.size();
        // Both the event and the address must match, so one event used for two targets loses only
        // the request named here.
        std::erase_if(child.pending, [&](const ArpChild::Pending& pending) {
          return pending.event == event &&
                 std::equal(pending.target.Addr, pending.target.Addr + 4, static_cast<const uint8_t*>(target));
        });
        // Cancelling signals, as the real one does; a closed event refuses quietly.
        if (child.pending.size() != before) Ignore(BootServices().SignalEvent(event));
        return child.pending.size() != before ? EFI_SUCCESS : EFI_NOT_FOUND;
      },
  };
  if (const EFI_STATUS status = BootServices().InstallMultipleProtocolInterfaces(
          &child.handle, &EFI_ARP_PROTOCOL::kGuid, &child.protocol, nullptr);
      EFI_ERROR(status)) {
    link.arp_children_.pop_back();
    return status;
  }
  *handle = child.handle;
  return EFI_SUCCESS;
}

EFI_STATUS FakeLink::DestroyArp(EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE handle) {
  FakeLink& link = *reinterpret_cast<Binding*>(self)->link;
  for (auto child = link.arp_children_.begin(); child != link.arp_children_.end(); ++child) {
    if (child->handle != handle) continue;
    TRY(BootServices().UninstallMultipleProtocolInterfaces(handle, &EFI_ARP_PROTOCOL::kGuid, &child->protocol,
                                                           nullptr));
    link.arp_children_.erase(child);
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

std::vector<uint8_t> MakeDatagram(const Ipv4Header& given, const std::vector<uint8_t>& payload) {
  Ipv4Header header = given;
  // Whatever length the caller gave is replaced: a 20-byte header with 8 bytes of payload says 28.
  // The other fields go out as given.
  header.total_length = static_cast<uint16_t>(header.HeaderLength() + payload.size());
  std::vector<uint8_t> datagram(header.HeaderLength());
  ByteWriter writer(datagram);
  EXPECT_OK(header.Write(writer));
  // Appended after the header is written, because growing the vector may move the memory that the
  // writer was given.
  datagram.insert(datagram.end(), payload.begin(), payload.end());
  return datagram;
}

std::vector<uint8_t> MakeEchoRequest(uint32_t source, uint32_t destination, uint16_t sequence,
                                     const std::vector<uint8_t>& data) {
  // The upper half is a fixed identifier and the lower half the sequence number: sequence 1 gives
  // 0x12340001.
  const Icmp4Message message{.type = kIcmp4EchoRequest, .rest_of_header = 0x12340000u | sequence, .body = data};
  std::vector<uint8_t> payload(message.Size());
  ByteWriter writer(payload);
  message.Write(writer);
  return MakeDatagram({.time_to_live = 64, .protocol = kIpProtocolIcmp, .source = source, .destination = destination},
                      payload);
}

}  // namespace lumvo::tests
