// The managed network on Simple Network. A received frame is read once into a shared record, and each child whose
// filter takes it gets receive data of its own over those bytes; the record goes when the last of them is recycled,
// so a child destroyed early leaves the others' data valid, and data handed out outlives its child. A frame to send
// is gathered into a buffer of the service's and given to the card at once, so a transmit token is complete when
// Transmit returns. Frames to the station's own address come back to the receivers instead of leaving.
//
// Each VLAN of the controller is a device of its own, a child handle with a managed network of its own: what its
// children send carries the VLAN's tag, and a tagged frame reaches only the children of its VLAN, without the tag, as
// an untagged frame reaches only those of the controller itself.
//
// Network drivers only queue work from their notifications, so after signalling tokens an operation runs the
// deferred calls, once its own records are in order again.
#include "firmware_core/network/managed_network/managed_network.h"

#include "base/containers/vector.h"
#include "base/device_path/handles.h"
#include "base/driver_model/controller_driver.h"
#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"
#include "base/net/address.h"
#include "base/net/link_headers.h"
#include "base/services/event.h"
#include "base/services/task_priority.h"
#include "firmware_core/network/managed_network/vlan_list.h"
#include "uefi/lumvo/deferred_call.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/service_binding.h"
#include "uefi/protocol/vlan_config.h"

namespace lumvo::firmware_core::network::managed_network {
namespace {

constexpr size_t kMacSize = sizeof(EthernetAddress);
constexpr size_t kLargestPayload = 1500;
constexpr size_t kLargestFrame = EthernetHeader::kTaggedSize + kLargestPayload;
// Frames waiting for a child that posts no receive; beyond it the oldest go.
constexpr size_t kQueueLimit = 64;
// A flood still leaves the rest of the machine its time. One poll takes no more than a child's queue holds, so that a
// burst (a TCP window arriving at once) never makes a child give up frames that its next receives would take.
constexpr size_t kFramesPerPoll = 32;
static_assert(kFramesPerPoll <= kQueueLimit);
// Simple Network keeps fewer than this; one more than it keeps is all that sending at once needs.
constexpr size_t kTransmitBuffers = 64;
constexpr uint64_t kPollPeriod = Milliseconds(10);
// How long Transmit waits for the card to make room, in microseconds, and the steps of that wait.
constexpr uint64_t kTransmitPatience = 10'000, kTransmitRetryStall = 10;
constexpr uint8_t kGroupBit = 0x01;

constexpr uint32_t kFilterUnicast = EFI_SIMPLE_NETWORK_RECEIVE_UNICAST,
                   kFilterMulticast = EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST,
                   kFilterBroadcast = EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST,
                   kFilterPromiscuous = EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS,
                   kFilterAllGroups = EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;

struct ServiceBinding {
  static constexpr EFI_GUID kGuid = EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid;
};

bool SameMac(const EFI_MAC_ADDRESS& first, const EFI_MAC_ADDRESS& second) {
  return std::equal(first.Addr, first.Addr + kMacSize, second.Addr);
}

EFI_MAC_ADDRESS MacOf(const EthernetAddress& address) {
  EFI_MAC_ADDRESS mac{};
  std::ranges::copy(address, mac.Addr);
  return mac;
}

// A frame as it came, shared by the children that take it; a tagged one without its tag.
struct SharedFrame {
  size_t references = 0;
  size_t start = 0, length = 0;
  std::array<uint8_t, kLargestFrame> bytes;

  Bytes View() const { return Bytes(bytes).first(length).subspan(start); }

  // The addresses move over the tag, so that the frame starts later and reads as an untagged one.
  void Untag() {
    constexpr size_t kAddressesSize = 2 * kMacSize;
    MemoryMove(MutableBytes(bytes).subspan(start + VlanTag::kSize, kAddressesSize),
               Bytes(bytes).subspan(start, kAddressesSize));
    start += VlanTag::kSize;
  }
};

void Release(SharedFrame* frame) {
  if (--frame->references == 0) Box<SharedFrame>::Adopt(frame).Reset();
}

// What the children's filters look at.
struct FrameFacts {
  static Result<FrameFacts> Examine(Bytes frame, const EFI_MAC_ADDRESS& station) {
    ByteReader reader(frame);
    const EthernetHeader header = TRY(EthernetHeader::Parse(reader));
    FrameFacts facts;
    facts.destination = header.destination;
    facts.type = header.ether_type;
    facts.tagged = header.vlan.has_value();
    // A tag of VLAN 0 gives only a priority, and the frame is the controller's own.
    facts.vlan_id = facts.tagged ? header.vlan->vlan_id : 0;
    facts.broadcast = header.IsBroadcast();
    facts.multicast = header.IsMulticast() && !facts.broadcast;
    facts.to_station = SameMac(MacOf(facts.destination), station);
    return facts;
  }

  EthernetAddress destination{};
  uint16_t type = 0;
  uint16_t vlan_id = 0;
  bool tagged = false;
  bool broadcast = false, multicast = false, to_station = false;
};

class Child;

// One child's receive data over a shared frame, from the moment the frame is queued for the child until the
// receiver signals the recycle event.
struct Delivery : ListNode<> {
  explicit Delivery(SharedFrame& shared) : frame(&shared) { ++frame->references; }
  Delivery(const Delivery&) = delete;
  ~Delivery() { Release(frame); }

  void Recycle() {
    const RaisedTpl exclusive(TPL_NOTIFY);
    Box<Delivery>::Adopt(this).Reset();
  }

  SharedFrame* frame;
  EFI_MANAGED_NETWORK_RECEIVE_DATA data{};
  Event recycle;
};

class Service;
class VlanDevice;

class Child : public ListNode<>, public Implements<Child, EFI_MANAGED_NETWORK_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "MNPC"_signature;

  // A child of the controller's own network has no VLAN.
  Child(Service& service, VlanDevice* vlan);
  Child(const Child&) = delete;
  ~Child() { Reset(EFI_ABORTED); }

  Result<void> Attach(EFI_HANDLE handle, EFI_HANDLE parent, EFI_HANDLE agent) {
    InstalledProtocols installed = TRY(InstalledProtocols::Install(handle, {Interface()}));
    record_ = TRY(OpenedProtocol<EFI_SIMPLE_NETWORK_PROTOCOL>::ByChild(parent, agent, installed.Handle()));
    installed_ = std::move(installed);
    return {};
  }

  // When a user of the child will not let go, it stays.
  Result<void> Detach(EFI_HANDLE parent, EFI_HANDLE agent) {
    const EFI_HANDLE handle = Handle();
    record_.Close();
    const Result<void> outcome = installed_.Uninstall();
    if (!outcome) record_ = TRY(OpenedProtocol<EFI_SIMPLE_NETWORK_PROTOCOL>::ByChild(parent, agent, handle));
    return outcome;
  }

  EFI_HANDLE Handle() const { return installed_.Handle(); }
  bool Configured() const { return config_.has_value(); }
  const EFI_MANAGED_NETWORK_CONFIG_DATA& Config() const { return *config_; }
  std::span<const EFI_MAC_ADDRESS> Groups() const { return groups_.View(); }
  bool Polls() const { return Configured() && config_->DisableBackgroundPolling == 0; }
  VlanDevice* Vlan() const { return vlan_; }

  bool destroying = false;

  // Whether the child takes the frame, and if so whether only its promiscuous setting made it.
  std::optional<bool> Takes(const FrameFacts& facts) const {
    if (!Configured() || facts.vlan_id != vlan_id_) return std::nullopt;
    const EFI_MANAGED_NETWORK_CONFIG_DATA& config = *config_;
    if (config.ProtocolTypeFilter != 0 && config.ProtocolTypeFilter != facts.type) return std::nullopt;
    bool wanted = false;
    if (facts.broadcast) {
      wanted = config.EnableBroadcastReceive != 0;
    } else if (facts.multicast) {
      const EFI_MAC_ADDRESS group = MacOf(facts.destination);
      wanted = config.EnableMulticastReceive != 0 &&
               std::ranges::any_of(groups_, [&](const EFI_MAC_ADDRESS& joined) { return SameMac(joined, group); });
    } else if (facts.to_station) {
      wanted = config.EnableUnicastReceive != 0;
    }
    if (wanted) return false;
    if (config.EnablePromiscuousReceive != 0) return true;
    return std::nullopt;
  }

  // Queues the frame for the child, or hands it to a waiting token at once.
  void Offer(Box<Delivery> delivery) {
    if (!receiving_.empty()) return Hand(std::move(delivery));
    if (waiting_count_ == kQueueLimit) {
      Box<Delivery>::Adopt(waiting_.PopFront()).Reset();
      --waiting_count_;
    }
    waiting_.PushBack(*delivery.Release());
    ++waiting_count_;
  }

  // The tokens' events are signalled; the caller runs the deferred calls afterwards.
  void Reset(EFI_STATUS status) {
    Ignore(CancelReceives(nullptr, status));
    DropWaiting();
    groups_.Clear();
    config_.reset();
  }

 private:
  Service& service_;
  VlanDevice* vlan_;
  uint16_t vlan_id_;

  // Members of EFI_MANAGED_NETWORK_PROTOCOL.
  Result<void> GetModeData(EFI_MANAGED_NETWORK_CONFIG_DATA* config, EFI_SIMPLE_NETWORK_MODE* mode);
  Result<void> Configure(const EFI_MANAGED_NETWORK_CONFIG_DATA* config);
  Result<void> McastIpToMac(BOOLEAN ipv6, const EFI_IP_ADDRESS& ip, EFI_MAC_ADDRESS& mac);
  Result<void> JoinOrLeave(BOOLEAN join, const EFI_MAC_ADDRESS* mac);
  Result<void> Transmit(EFI_MANAGED_NETWORK_COMPLETION_TOKEN& token);
  Result<void> Receive(EFI_MANAGED_NETWORK_COMPLETION_TOKEN& token);
  Result<void> Cancel(EFI_MANAGED_NETWORK_COMPLETION_TOKEN* token);
  Result<void> Poll();

  void Hand(Box<Delivery> delivery) {
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN* token = receiving_.front();
    receiving_.Erase(0);
    token->Packet.RxData = &delivery->data;
    token->Status = EFI_SUCCESS;
    // From here on the receiver owns it, until it signals the recycle event.
    Ignore(delivery.Release());
    Ignore(BootServices().SignalEvent(token->Event));
  }

  // The tokens of the event, or every token for null; EFI_NOT_FOUND when none was there.
  Result<void> CancelReceives(const EFI_MANAGED_NETWORK_COMPLETION_TOKEN* only, EFI_STATUS status) {
    bool found = false;
    for (size_t index = 0; index < receiving_.size();) {
      EFI_MANAGED_NETWORK_COMPLETION_TOKEN* token = receiving_[index];
      if (only != nullptr && token != only) {
        ++index;
        continue;
      }
      receiving_.Erase(index);
      token->Status = status;
      Ignore(BootServices().SignalEvent(token->Event));
      found = true;
    }
    return found ? Result<void>() : EFI_NOT_FOUND;
  }

  void DropWaiting() {
    while (Delivery* delivery = waiting_.PopFront()) Box<Delivery>::Adopt(delivery).Reset();
    waiting_count_ = 0;
  }

  InstalledProtocols installed_;
  OpenedProtocol<EFI_SIMPLE_NETWORK_PROTOCOL> record_;
  std::optional<EFI_MANAGED_NETWORK_CONFIG_DATA> config_;
  Vector<EFI_MAC_ADDRESS> groups_;
  Vector<EFI_MANAGED_NETWORK_COMPLETION_TOKEN*> receiving_;  // Oldest first.
  List<Delivery> waiting_;                                   // Oldest first.
  size_t waiting_count_ = 0;
};

// A frame on its way to the card, which the card gives back when it is done with it.
struct TransmitBuffer {
  bool busy = false;
  std::array<uint8_t, kLargestFrame> bytes;
};

// A VLAN of the controller: a handle with the controller's path and a VLAN node, and a managed network of its own.
class VlanDevice : public ListNode<>, public Implements<VlanDevice, EFI_SERVICE_BINDING_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "MNPV"_signature;

  VlanDevice(Service& service, VlanSetting setting);
  VlanDevice(const VlanDevice&) = delete;

  // The handle comes and goes with connections of the controller; the device stays while the VLAN is listed.
  Result<void> Install();
  Result<void> Uninstall();
  EFI_HANDLE Handle() const { return handle_.Get(); }

  VlanSetting setting;

 private:
  Result<void> CreateChild(EFI_HANDLE& handle);
  Result<void> DestroyChild(EFI_HANDLE handle);

  Service& service_;
  DevicePath path_;
  ChildHandle<EFI_SIMPLE_NETWORK_PROTOCOL> handle_;
};

class Service : public Controller<EFI_SIMPLE_NETWORK_PROTOCOL>,
                public Implements<Service, EFI_SERVICE_BINDING_PROTOCOL, EFI_VLAN_CONFIG_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "MNPS"_signature;
  static constexpr const CHAR16* kDriverName = u"MNP Network Service Driver";
  static constexpr bool kIsBus = true;

  explicit Service(Binding binding)
      : Controller(std::move(binding)),
        Implements({Method<&Service::CreateChild>, Method<&Service::DestroyChild>},
                   {Method<&Service::SetVlan>, Method<&Service::FindVlans>, Method<&Service::RemoveVlan>}) {}
  Service(const Service&) = delete;
  ~Service() {
    while (Child* child = children_.PopFront()) Box<Child>::Adopt(child).Reset();
    while (VlanDevice* vlan = vlans_.PopFront()) Box<VlanDevice>::Adopt(vlan).Reset();
    StopNetwork();
  }

  // At a later connection, the VLANs whose handles went with an earlier disconnection come back.
  Result<void> Start(DevicePathView /*remaining*/) {
    if (installed_) return InstallVlans();
    deferred_ = FindProtocolInterface<DeferredCallProtocol>();
    TRY(StartNetwork());
    poll_timer_ = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Service::Tick>(*this)));
    vlan_store_ = TRY(
        FormatMacText(Bytes(Mode().CurrentAddress.Addr).first(std::min<size_t>(Mode().HwAddressSize, kMacSize)), 0));
    TRY(LoadVlans());
    installed_ = TRY(InstalledProtocols::Install(
        Handle(), {{ServiceBinding::kGuid, Interface()}, Interface<EFI_VLAN_CONFIG_PROTOCOL>()}));
    Ignore(InstallVlans());
    return {};
  }

  // The driver model lists every handle that holds the interface by child: VLAN devices, and the children of all of
  // its networks. A child that went with its VLAN before its turn came needs no more.
  Result<void> StopChild(EFI_HANDLE handle) {
    if (VlanDevice* vlan = FindVlanDevice(handle)) return TakeDown(*vlan);
    Child* child = FindChild(handle);
    return child == nullptr ? Result<void>() : DestroyChildOf(child->Vlan(), handle);
  }

  Result<void> Stop() {
    for (VlanDevice& vlan : vlans_) TRY(TakeDown(vlan));
    while (Child* child = children_.First()) {
      if (child->destroying) return EFI_ACCESS_DENIED;
      TRY(DestroyChildOf(child->Vlan(), child->Handle()));
    }
    TRY(installed_.Uninstall());
    poll_timer_.Close();
    StopNetwork();
    return {};
  }

  const CHAR16* Name(EFI_HANDLE child) const {
    if (child == nullptr) return u"MNP Network Service";
    if (FindVlanDevice(child) != nullptr) return u"VLAN Device";
    return FindChild(child) != nullptr ? u"MNP Child" : nullptr;
  }

  Result<void> CreateChildOn(VlanDevice* vlan, EFI_HANDLE& handle) {
    const RaisedTpl exclusive(TPL_CALLBACK);
    Box<Child> child = TRY(MakeBox<Child>(*this, vlan));
    TRY(child->Attach(handle, Handle(), Agent()));
    handle = child->Handle();
    children_.PushBack(*child.Release());
    return {};
  }

  // Only the service binding that made a child destroys it.
  Result<void> DestroyChildOf(const VlanDevice* vlan, EFI_HANDLE handle) {
    Child* child = FindChild(handle);
    if (handle == nullptr) return EFI_INVALID_PARAMETER;
    if (child == nullptr || child->Vlan() != vlan) return EFI_UNSUPPORTED;
    // Removing the protocol stops the drivers on it, which may come back here.
    if (child->destroying) return {};
    child->destroying = true;
    if (const Result<void> detached = child->Detach(Handle(), Agent()); !detached) {
      child->destroying = false;
      return detached;
    }
    {
      const RaisedTpl exclusive(TPL_CALLBACK);
      children_.Remove(*child);
      Box<Child>::Adopt(child).Reset();
      Reconsider();
    }
    RunDeferredCalls();
    return {};
  }

  EFI_SIMPLE_NETWORK_PROTOCOL& Network() const { return Held(); }
  const EFI_SIMPLE_NETWORK_MODE& Mode() const { return *Held().Mode; }

  // After a child's settings or groups changed: the card's filters, and whether the poll runs.
  void Reconsider() {
    RefreshFilters();
    const bool polls = children_.FindIf([](const Child& child) { return child.Polls(); }) != nullptr;
    if (polls != polling_) {
      polling_ = polls;
      Ignore(poll_timer_.SetTimer(polls ? TimerPeriodic : TimerCancel, kPollPeriod));
    }
  }

  void RunDeferredCalls() const {
    if (deferred_ != nullptr) Ignore(deferred_->Dispatch(deferred_));
  }

  // Everything that the card has received, given out; whether there was anything.
  Result<bool> PollNetwork() {
    if (Mode().State != EfiSimpleNetworkInitialized) return EFI_NOT_STARTED;
    TakeBackTransmitted();
    bool any = false;
    for (size_t count = 0; count < kFramesPerPoll; ++count) {
      if (!spare_) spare_ = TRY(MakeBox<SharedFrame>());
      size_t size = spare_->bytes.size();
      const EFI_STATUS status =
          Network().Receive(&Network(), nullptr, &size, spare_->bytes.data(), nullptr, nullptr, nullptr);
      if (status == EFI_NOT_READY) break;
      if (status == EFI_BUFFER_TOO_SMALL) {
        TRY(DiscardGiant(size));
        continue;
      }
      TRY(status);
      any = true;
      spare_->start = 0;
      spare_->length = size;
      // Kept for the next frame when no child took it.
      if (SharedFrame* unused = Share(*spare_.Release())) spare_ = Box<SharedFrame>::Adopt(unused);
    }
    return any;
  }

  // Gives the frame to the children, holding it meanwhile, since a delivery that fails half way lets go of it again.
  // Gives it back if none took it.
  SharedFrame* Share(SharedFrame& frame) {
    frame.references = 1;
    Distribute(frame);
    if (frame.references == 1) {
      frame.references = 0;
      return &frame;
    }
    --frame.references;
    return nullptr;
  }

  // The frame goes to every child whose filter takes it.
  void Distribute(SharedFrame& frame) {
    const auto facts = FrameFacts::Examine(frame.View(), Mode().CurrentAddress);
    if (!facts) return;
    if (facts->tagged) frame.Untag();
    for (Child& child : children_) {
      const auto promiscuous = child.Takes(*facts);
      if (!promiscuous) continue;
      auto delivery = MakeDelivery(frame, *facts, *promiscuous);
      if (delivery) child.Offer(std::move(*delivery));
    }
  }

  // A frame to the station's own address, as if it had been received.
  Result<void> LoopBack(Bytes frame) {
    Box<SharedFrame> shared = TRY(MakeBox<SharedFrame>());
    shared->length = frame.size();
    std::ranges::copy(frame, shared->bytes.begin());
    if (SharedFrame* unused = Share(*shared.Release())) Box<SharedFrame>::Adopt(unused).Reset();
    return {};
  }

  // A buffer for a frame to send, which stays the card's until it gives it back.
  Result<TransmitBuffer*> TakeTransmitBuffer() {
    TakeBackTransmitted();
    for (const Box<TransmitBuffer>& buffer : transmit_buffers_) {
      if (!buffer->busy) return buffer.Get();
    }
    if (transmit_buffers_.size() == kTransmitBuffers) return EFI_NOT_READY;
    TRY(transmit_buffers_.Append(TRY(MakeBox<TransmitBuffer>())));
    return transmit_buffers_.back().Get();
  }

  // Hands the whole frame to the card, waiting a little while it has no room.
  Result<void> Send(TransmitBuffer& buffer, size_t size) {
    for (uint64_t waited = 0;; waited += kTransmitRetryStall) {
      const EFI_STATUS status = Network().Transmit(&Network(), 0, size, buffer.bytes.data(), nullptr, nullptr, nullptr);
      if (status == EFI_SUCCESS) {
        buffer.busy = true;
        return {};
      }
      if (status != EFI_NOT_READY || waited >= kTransmitPatience) return status;
      Ignore(BootServices().Stall(kTransmitRetryStall));
      TakeBackTransmitted();
    }
  }

 private:
  // The service binding of the controller's own network.
  Result<void> CreateChild(EFI_HANDLE& handle) { return CreateChildOn(nullptr, handle); }
  Result<void> DestroyChild(EFI_HANDLE handle) { return DestroyChildOf(nullptr, handle); }

  // Members of EFI_VLAN_CONFIG_PROTOCOL. Each change is stored before it is made, and undone if it cannot be.
  Result<void> SetVlan(uint16_t id, uint8_t priority);
  Result<void> FindVlans(const uint16_t* id, uint16_t& count, EFI_VLAN_FIND_DATA*& entries);
  Result<void> RemoveVlan(uint16_t id);

  // The stored list, or none when it cannot be read or is damaged.
  Result<void> LoadVlans();
  Result<void> InstallVlans();
  // The VLAN's drivers are stopped, its children destroyed and its handle removed.
  Result<void> TakeDown(VlanDevice& vlan);

  Child* FindChild(EFI_HANDLE handle) const {
    return children_.FindIf([&](const Child& each) { return each.Handle() == handle; });
  }
  VlanDevice* FindVlanDevice(EFI_HANDLE handle) const {
    if (handle == nullptr) return nullptr;
    return vlans_.FindIf([&](const VlanDevice& each) { return each.Handle() == handle; });
  }
  VlanDevice* VlanDeviceOf(uint16_t id) const {
    return vlans_.FindIf([&](const VlanDevice& each) { return each.setting.id == id; });
  }

  Result<Box<Delivery>> MakeDelivery(SharedFrame& frame, const FrameFacts& facts, bool promiscuous) {
    Box<Delivery> delivery = TRY(MakeBox<Delivery>(frame));
    delivery->recycle = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Notify::Of<&Delivery::Recycle>(*delivery)));
    uint8_t* bytes = frame.bytes.data() + frame.start;
    const auto length = static_cast<uint32_t>(frame.View().size());
    delivery->data = {.RecycleEvent = delivery->recycle.Get(),
                      .PacketLength = length,
                      .HeaderLength = EthernetHeader::kSize,
                      .AddressLength = kMacSize,
                      .DataLength = length - static_cast<uint32_t>(EthernetHeader::kSize),
                      .BroadcastFlag = facts.broadcast,
                      .MulticastFlag = facts.multicast,
                      .PromiscuousFlag = promiscuous,
                      .ProtocolType = facts.type,
                      .DestinationAddress = bytes,
                      .SourceAddress = bytes + kMacSize,
                      .MediaHeader = bytes,
                      .PacketData = bytes + EthernetHeader::kSize};
    return delivery;
  }

  // A frame larger than any that the interface should carry is read and dropped, so that it leaves the card.
  Result<void> DiscardGiant(size_t size) {
    Vector<uint8_t> giant = TRY(Vector<uint8_t>::OfSize(size));
    return Network().Receive(&Network(), nullptr, &size, giant.data(), nullptr, nullptr, nullptr);
  }

  // Asked only while a frame is out: each question reads the card's link status, which is a device access.
  void TakeBackTransmitted() {
    const auto busy = [](const Box<TransmitBuffer>& buffer) { return buffer->busy; };
    while (std::ranges::any_of(transmit_buffers_, busy)) {
      void* done = nullptr;
      if (Network().GetStatus(&Network(), nullptr, &done) != EFI_SUCCESS || done == nullptr) return;
      for (const Box<TransmitBuffer>& buffer : transmit_buffers_) {
        if (buffer->bytes.data() == done) buffer->busy = false;
      }
    }
  }

  // The union of what the children want; more groups than the card filters take them all.
  void RefreshFilters() {
    if (Mode().State != EfiSimpleNetworkInitialized) return;
    uint32_t enable = 0;
    std::array<EFI_MAC_ADDRESS, MAX_MCAST_FILTER_CNT> groups{};
    size_t group_count = 0;
    bool too_many_groups = false;
    for (const Child& child : children_) {
      if (!child.Configured()) continue;
      const EFI_MANAGED_NETWORK_CONFIG_DATA& config = child.Config();
      if (config.EnableUnicastReceive != 0) enable |= kFilterUnicast;
      if (config.EnableBroadcastReceive != 0) enable |= kFilterBroadcast;
      if (config.EnablePromiscuousReceive != 0) enable |= kFilterPromiscuous;
      if (config.EnableMulticastReceive == 0) continue;
      for (const EFI_MAC_ADDRESS& group : child.Groups()) {
        const std::span known(groups.data(), group_count);
        if (std::ranges::any_of(known, [&](const EFI_MAC_ADDRESS& each) { return SameMac(each, group); })) continue;
        if (group_count == std::min<size_t>(groups.size(), Mode().MaxMCastFilterCount)) {
          too_many_groups = true;
        } else {
          groups[group_count++] = group;
        }
      }
    }
    if (too_many_groups) {
      enable |= kFilterAllGroups;
      group_count = 0;
    } else if (group_count != 0) {
      enable |= kFilterMulticast;
    }
    enable &= Mode().ReceiveFilterMask;
    const std::span wanted(groups.data(), group_count);
    const std::span present(Mode().MCastFilter, Mode().MCastFilterCount);
    if (enable == Mode().ReceiveFilterSetting && std::ranges::equal(wanted, present, SameMac)) return;
    Ignore(Network().ReceiveFilters(&Network(), enable, Mode().ReceiveFilterMask & ~enable, group_count == 0,
                                    group_count, group_count == 0 ? nullptr : groups.data()));
  }

  Result<void> StartNetwork() {
    EFI_SIMPLE_NETWORK_PROTOCOL& network = Network();
    if (Mode().State == EfiSimpleNetworkStopped) {
      TRY(network.Start(&network));
      stop_network_ = true;
    }
    if (Mode().State == EfiSimpleNetworkStarted) {
      if (const EFI_STATUS status = network.Initialize(&network, 0, 0); status != EFI_SUCCESS) {
        StopNetwork();
        return status;
      }
      shut_down_network_ = true;
    }
    return {};
  }

  // Puts the interface back as the service found it; the card lets go of our buffers on the way.
  void StopNetwork() {
    EFI_SIMPLE_NETWORK_PROTOCOL& network = Network();
    if (std::exchange(shut_down_network_, false)) Ignore(network.Shutdown(&network));
    if (std::exchange(stop_network_, false)) Ignore(network.Stop(&network));
  }

  void Tick() {
    Ignore(PollNetwork());
    RunDeferredCalls();
  }

  InstalledProtocols installed_;
  List<Child> children_;
  // The variable that keeps the VLANs, named by the interface's address, the list in it, and a device for each.
  String vlan_store_;
  VlanList vlan_list_;
  List<VlanDevice> vlans_;
  DeferredCallProtocol* deferred_ = nullptr;
  Event poll_timer_;
  bool polling_ = false;
  bool stop_network_ = false, shut_down_network_ = false;
  Box<SharedFrame> spare_;
  Vector<Box<TransmitBuffer>> transmit_buffers_;
};

VlanDevice::VlanDevice(Service& service, VlanSetting vlan_setting)
    : Implements({Method<&VlanDevice::CreateChild>, Method<&VlanDevice::DestroyChild>}),
      setting(vlan_setting),
      service_(service) {}

Result<void> VlanDevice::Install() {
  if (Handle() != nullptr) return EFI_ALREADY_STARTED;
  if (path_.View().NodeBytes().empty()) {
    const DevicePathView controller = TRY(DevicePathOfHandle(service_.Handle()));
    path_ = TRY(DevicePathBuilder().Append(controller).AppendNode(VLAN_DEVICE_PATH{.VlanId = setting.id}).Finish());
  }
  return handle_.Install(service_, {{EFI_DEVICE_PATH_PROTOCOL::kGuid, path_.Raw()},
                                    {EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid, Interface()}});
}

Result<void> VlanDevice::Uninstall() { return handle_.Uninstall(service_); }

Result<void> VlanDevice::CreateChild(EFI_HANDLE& handle) { return service_.CreateChildOn(this, handle); }
Result<void> VlanDevice::DestroyChild(EFI_HANDLE handle) { return service_.DestroyChildOf(this, handle); }

Result<void> Service::SetVlan(uint16_t id, uint8_t priority) {
  if (!VlanList::Accepts(id, priority)) return EFI_INVALID_PARAMETER;
  const VlanSetting setting{.id = id, .priority = priority};
  VlanList changed = TRY(vlan_list_.With(setting));
  VlanDevice* existing = VlanDeviceOf(id);
  Box<VlanDevice> added;
  if (existing == nullptr) {
    added = TRY(MakeBox<VlanDevice>(*this, setting));
    TRY(added->Install());
  }
  if (const Result<void> saved = changed.Save(vlan_store_); !saved) {
    if (added) Ignore(added->Uninstall());
    return saved;
  }
  vlan_list_ = std::move(changed);
  const RaisedTpl exclusive(TPL_CALLBACK);
  if (existing != nullptr) existing->setting = setting;
  if (added) vlans_.PushBack(*added.Release());
  return {};
}

Result<void> Service::FindVlans(const uint16_t* id, uint16_t& count, EFI_VLAN_FIND_DATA*& entries) {
  if (id != nullptr && *id > VlanList::kHighestId) return EFI_INVALID_PARAMETER;
  count = 0;
  entries = nullptr;
  Vector<EFI_VLAN_FIND_DATA> found;
  for (const VlanSetting& setting : vlan_list_.View()) {
    if (id == nullptr || setting.id == *id) TRY(found.Append({.VlanId = setting.id, .Priority = setting.priority}));
  }
  if (found.empty()) return EFI_NOT_FOUND;
  count = static_cast<uint16_t>(found.size());
  entries = found.Release();
  return {};
}

Result<void> Service::RemoveVlan(uint16_t id) {
  if (id > VlanList::kHighestId) return EFI_INVALID_PARAMETER;
  if (vlan_list_.Find(id) == nullptr) return EFI_NOT_FOUND;
  VlanList changed = TRY(vlan_list_.Without(id));
  VlanDevice* vlan = VlanDeviceOf(id);
  if (vlan != nullptr) TRY(TakeDown(*vlan));
  if (const Result<void> saved = changed.Save(vlan_store_); !saved) {
    if (vlan != nullptr && vlan->Install()) {
      Ignore(BootServices().ConnectController(vlan->Handle(), nullptr, nullptr, true));
    }
    return saved;
  }
  vlan_list_ = std::move(changed);
  if (vlan != nullptr) {
    vlans_.Remove(*vlan);
    Box<VlanDevice>::Adopt(vlan).Reset();
  }
  return {};
}

Result<void> Service::LoadVlans() {
  Result<VlanList> stored = VlanList::Load(vlan_store_);
  if (stored.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  if (!stored) return {};
  for (const VlanSetting& setting : stored->View())
    vlans_.PushBack(*TRY(MakeBox<VlanDevice>(*this, setting)).Release());
  vlan_list_ = std::move(*stored);
  return {};
}

Result<void> Service::InstallVlans() {
  Result<void> outcome = EFI_ALREADY_STARTED;
  for (VlanDevice& vlan : vlans_) {
    if (vlan.Handle() == nullptr && vlan.Install()) outcome = {};
  }
  return outcome;
}

Result<void> Service::TakeDown(VlanDevice& vlan) {
  if (vlan.Handle() == nullptr) return {};
  Ignore(BootServices().DisconnectController(vlan.Handle(), nullptr, nullptr));
  while (Child* child = children_.FindIf([&](const Child& each) { return each.Vlan() == &vlan; })) {
    if (child->destroying) return EFI_ACCESS_DENIED;
    TRY(DestroyChildOf(&vlan, child->Handle()));
  }
  return vlan.Uninstall();
}

Child::Child(Service& service, VlanDevice* vlan)
    : Implements({Method<&Child::GetModeData>, Method<&Child::Configure>, Method<&Child::McastIpToMac>,
                  Method<&Child::JoinOrLeave>, Method<&Child::Transmit>, Method<&Child::Receive>,
                  Method<&Child::Cancel>, Method<&Child::Poll>}),
      service_(service),
      vlan_(vlan),
      vlan_id_(vlan == nullptr ? 0 : vlan->setting.id) {}

// The mode is read afresh, so that a caller watching the link sees it change.
Result<void> Child::GetModeData(EFI_MANAGED_NETWORK_CONFIG_DATA* config, EFI_SIMPLE_NETWORK_MODE* mode) {
  const RaisedTpl exclusive(TPL_CALLBACK);
  if (config != nullptr) *config = config_.value_or(EFI_MANAGED_NETWORK_CONFIG_DATA{});
  if (mode != nullptr) {
    EFI_SIMPLE_NETWORK_PROTOCOL& network = service_.Network();
    uint32_t interrupts = 0;
    if (service_.Mode().State == EfiSimpleNetworkInitialized) Ignore(network.GetStatus(&network, &interrupts, nullptr));
    *mode = service_.Mode();
  }
  return Configured() ? Result<void>() : EFI_NOT_STARTED;
}

Result<void> Child::Configure(const EFI_MANAGED_NETWORK_CONFIG_DATA* config) {
  {
    const RaisedTpl exclusive(TPL_CALLBACK);
    if (config == nullptr) {
      Reset(EFI_ABORTED);
    } else {
      if (config->EnableReceiveTimestamps != 0) return EFI_UNSUPPORTED;
      if (Configured() && config->FlushQueuesOnReset != 0) DropWaiting();
      config_ = *config;
    }
    service_.Reconsider();
  }
  service_.RunDeferredCalls();
  return {};
}

// The interface knows its own kind of group addresses.
Result<void> Child::McastIpToMac(BOOLEAN ipv6, const EFI_IP_ADDRESS& ip, EFI_MAC_ADDRESS& mac) {
  if (!Configured()) return EFI_NOT_STARTED;
  EFI_SIMPLE_NETWORK_PROTOCOL& network = service_.Network();
  return network.MCastIpToMac(&network, ipv6, &ip, &mac);
}

Result<void> Child::JoinOrLeave(BOOLEAN join, const EFI_MAC_ADDRESS* mac) {
  const RaisedTpl exclusive(TPL_CALLBACK);
  if (join != 0 && mac == nullptr) return EFI_INVALID_PARAMETER;
  if (mac != nullptr && (mac->Addr[0] & kGroupBit) == 0) return EFI_INVALID_PARAMETER;
  if (!Configured() || config_->EnableMulticastReceive == 0) return EFI_NOT_STARTED;
  if (mac == nullptr) {
    groups_.Clear();
  } else {
    EFI_MAC_ADDRESS group{};
    std::copy_n(mac->Addr, kMacSize, group.Addr);
    const auto* joined = groups_.FindIf([&](const EFI_MAC_ADDRESS& each) { return SameMac(each, group); });
    if (join != 0) {
      if (joined != nullptr) return EFI_ALREADY_STARTED;
      TRY(groups_.Append(group));
    } else {
      if (joined == nullptr) return EFI_NOT_FOUND;
      groups_.Erase(static_cast<size_t>(joined - groups_.begin()));
    }
  }
  service_.Reconsider();
  return {};
}

Result<void> Child::Transmit(EFI_MANAGED_NETWORK_COMPLETION_TOKEN& token) {
  if (token.Event == nullptr || token.Packet.TxData == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_MANAGED_NETWORK_TRANSMIT_DATA& data = *token.Packet.TxData;
  const std::span fragments(data.FragmentTable, data.FragmentCount);
  if (fragments.empty() || data.DataLength > kLargestPayload) return EFI_INVALID_PARAMETER;
  uint64_t carried = 0;
  for (const EFI_MANAGED_NETWORK_FRAGMENT_DATA& fragment : fragments) {
    if (fragment.FragmentLength == 0 || fragment.FragmentBuffer == nullptr) return EFI_INVALID_PARAMETER;
    carried += fragment.FragmentLength;
  }
  if (carried != uint64_t{data.HeaderLength} + data.DataLength) return EFI_INVALID_PARAMETER;
  const bool builds_header = data.HeaderLength == 0;
  if (builds_header ? data.DestinationAddress == nullptr : data.HeaderLength < EthernetHeader::kSize)
    return EFI_INVALID_PARAMETER;
  const size_t tag_size = vlan_ != nullptr ? VlanTag::kSize : 0;
  const size_t size = (builds_header ? EthernetHeader::kSize : 0) + tag_size + carried;
  if (size > kLargestFrame) return EFI_INVALID_PARAMETER;

  Result<void> outcome;
  {
    const RaisedTpl exclusive(TPL_CALLBACK);
    if (!Configured()) return EFI_NOT_STARTED;
    TransmitBuffer& buffer = *TRY(service_.TakeTransmitBuffer());
    const MutableBytes frame = MutableBytes(buffer.bytes).first(size);
    // The caller's fragments go behind room for the header that is made here, or for the tag in the caller's.
    ByteWriter writer(frame.subspan(builds_header ? EthernetHeader::kSize + tag_size : tag_size));
    for (const EFI_MANAGED_NETWORK_FRAGMENT_DATA& fragment : fragments)
      writer.WriteBytes(BytesAt(fragment.FragmentBuffer, fragment.FragmentLength));
    EthernetHeader header;
    if (builds_header) {
      const EFI_MAC_ADDRESS& source =
          data.SourceAddress != nullptr ? *data.SourceAddress : service_.Mode().CurrentAddress;
      std::copy_n(data.DestinationAddress->Addr, kMacSize, header.destination.begin());
      std::copy_n(source.Addr, kMacSize, header.source.begin());
      header.ether_type = data.ProtocolType;
    } else {
      // Only the addresses and the EtherType: a tag that the caller wrote stays inside, as the caller's own.
      ByteReader given(frame.subspan(tag_size));
      header.destination = TRY(given.Read<EthernetAddress>());
      header.source = TRY(given.Read<EthernetAddress>());
      header.ether_type = TRY(given.ReadBigEndian<uint16_t>());
    }
    if (vlan_ != nullptr) header.vlan = VlanTag{.priority = vlan_->setting.priority, .vlan_id = vlan_id_};
    if (builds_header || vlan_ != nullptr) {
      ByteWriter head(frame.first(header.HeaderLength()));
      TRY(header.Write(head));
    }
    const bool to_station = SameMac(MacOf(Load<EthernetAddress>(frame)), service_.Mode().CurrentAddress);
    outcome = to_station ? service_.LoopBack(frame) : service_.Send(buffer, size);
    if (!outcome) return outcome;
    token.Status = EFI_SUCCESS;
    Ignore(BootServices().SignalEvent(token.Event));
  }
  service_.RunDeferredCalls();
  return {};
}

Result<void> Child::Receive(EFI_MANAGED_NETWORK_COMPLETION_TOKEN& token) {
  if (token.Event == nullptr) return EFI_INVALID_PARAMETER;
  {
    const RaisedTpl exclusive(TPL_CALLBACK);
    if (!Configured()) return EFI_NOT_STARTED;
    const auto same = [&](const EFI_MANAGED_NETWORK_COMPLETION_TOKEN* each) {
      return each == &token || each->Event == token.Event;
    };
    if (receiving_.FindIf(same) != nullptr) return EFI_ACCESS_DENIED;
    TRY(receiving_.Append(&token));
    if (Delivery* oldest = waiting_.PopFront()) {
      --waiting_count_;
      Hand(Box<Delivery>::Adopt(oldest));
    }
  }
  service_.RunDeferredCalls();
  return {};
}

Result<void> Child::Cancel(EFI_MANAGED_NETWORK_COMPLETION_TOKEN* token) {
  Result<void> outcome;
  {
    const RaisedTpl exclusive(TPL_CALLBACK);
    if (!Configured()) return EFI_NOT_STARTED;
    outcome = CancelReceives(token, EFI_ABORTED);
    // Sending finishes inside Transmit, so only receives wait to be cancelled; for all of them, none is no failure.
    if (token == nullptr) outcome = {};
  }
  service_.RunDeferredCalls();
  return outcome;
}

Result<void> Child::Poll() {
  Result<bool> polled = false;
  {
    const RaisedTpl exclusive(TPL_CALLBACK);
    if (!Configured()) return EFI_NOT_STARTED;
    polled = service_.PollNetwork();
  }
  service_.RunDeferredCalls();
  if (!polled) return polled.Status() == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_DEVICE_ERROR;
  return *polled ? Result<void>() : EFI_NOT_READY;
}

}  // namespace

Result<void> Install(EFI_HANDLE image) { return InstallDriver<Service>(image); }

}  // namespace lumvo::firmware_core::network::managed_network
