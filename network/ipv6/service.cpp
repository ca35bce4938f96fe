// The service of one NIC, from the driver's Start to its Stop: the managed-network child, the all-nodes group, the
// discovery side with the settings, the default interface, the protocols, the link receive and the timers.
#include "network/ipv6/service.h"

#include "base/net/address.h"
#include "base/net/controller.h"
#include "base/net/layer_utilities.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "network/common/child_frame.h"
#include "network/common/link_send_token.h"
#include "network/ipv6/child.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr uint64_t kTickInterval = Seconds(1);
// Ten neighbor ticks fall within one service tick. StartIp6Service arms the two timers separately,
// so neither handler may count on running before the other.
constexpr uint64_t kNeighborTickInterval = Milliseconds(100);
constexpr uint32_t kEthernet = 1;

constexpr EFI_SERVICE_BINDING_PROTOCOL kServiceBinding{
    .CreateChild = Method<&Ipv6ServiceRecord::CreateIp6Child>,
    .DestroyChild = Method<&Ipv6ServiceRecord::DestroyIp6Child>,
};

// Between half and one and a half times the base, as RFC 4861 draws it.
uint32_t DrawReachableTime(uint32_t base) {
  // The factor runs from 32768 to 98303 in units of 1/65536. A base of 30000 ms therefore gives
  // 15000 ms at the least and 44999 ms at the most. The product is formed in 64 bits because a
  // base of 60000 times the largest factor already passes 32 bits.
  const uint32_t seed = AdvanceRandomSeed(MakeRandomSeed());
  constexpr uint64_t kScale = 1 << 16;
  const uint64_t factor = kScale / 2 + seed % kScale;
  return static_cast<uint32_t>(uint64_t{base} * factor / kScale);
}

}  // namespace

constinit uint32_t ipv6_identification = 0;

bool SameIpv6Address(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return BytesEqual(Bytes(first.Addr), Bytes(second.Addr));
}

// Three ways to match, so that one pointer finds a datagram sent whole, the fragments cut from it,
// and frames whose callback context is that pointer. Only addresses are compared; the packet is
// not read.
bool IsFrameOfIp6Packet(const Ipv6LinkSendToken& frame, const void* packet) {
  return frame.packet.Get() == packet || frame.datagram == packet || frame.context == packet;
}

bool IsFrameOfIp6Child(const Ipv6LinkSendToken& frame, const void* child) { return frame.child == child; }

// Nothing here can fail or touch the NIC. A null discovery factory is accepted and turned down
// later, in StartIp6Service.
Ipv6ServiceRecord::Ipv6ServiceRecord(EFI_HANDLE image, EFI_HANDLE controller, Ipv6DiscoveryFactory discovery)
    : Implements(kServiceBinding), image(image), controller(controller), make_discovery_(discovery) {
  mnp_configuration = common::IpLinkConfiguration(kIpv6EtherType);
}

Ipv6ServiceRecord::~Ipv6ServiceRecord() {
  // StopIp6Service has already torn the service down and set the state; a record whose Start
  // failed has not. The test keeps the teardown from running a second time.
  if (state != State::kBeingDestroyed) TearDownIp6Service();
}

// What a step makes goes into a member before the next step runs, so a return from the middle
// leaves the destructor enough to take it down again. A new step must keep to this.
Result<void> Ipv6ServiceRecord::StartIp6Service() {
  reachable_time = DrawReachableTime(base_reachable_time);
  if (make_discovery_ == nullptr) return EFI_UNSUPPORTED;
  discovery = TRY(make_discovery_(*this));
  // Both timer events are made here but armed at the end, so no tick meets a service without its
  // interface or its protocols.
  tick_ = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                            Notify::Of<&Ipv6ServiceRecord::TickIp6Service>(*this)));
  neighbor_tick_ = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                     Notify::Of<&Ipv6ServiceRecord::TickIp6NeighborDiscovery>(*this)));

  mnp_child = TRY(CreateChildViaServiceBinding(controller, EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid));
  mnp_opened_ = TRY(
      OpenedProtocol<EFI_MANAGED_NETWORK_PROTOCOL>::Open(mnp_child, image, controller, EFI_OPEN_PROTOCOL_BY_DRIVER));
  mnp = &*mnp_opened_;
  TRY(RefreshIp6ReceiveFilter(true));
  // EFI_NOT_STARTED does not end the Start; another error does. The mode is wanted for the
  // interface type tested below.
  if (const EFI_STATUS status = mnp->GetModeData(mnp, nullptr, &snp_mode); status != EFI_NOT_STARTED) TRY(status);
  max_packet_size = kMaximumPacketSize;
  // 1280 less the 40 bytes of the IPv6 header is 1240; on a VLAN the tag takes 4 more, which
  // leaves 1236.
  if (GetVlanIdOfController(controller) != 0) max_packet_size -= kVlanTagSize;
  max_packet_size_before_ipsec = max_packet_size;
  if (snp_mode.IfType != kEthernet) return EFI_UNSUPPORTED;
  TRY(discovery->JoinIp6Group(nullptr, kAllNodesGroup));
  mac_text = TRY(FormatMacText(controller));

  Box<Ipv6InterfaceRecord> interface = TRY(MakeBox<Ipv6InterfaceRecord>());
  interface->service = this;
  // Release hands the record over to the interfaces list. ReleaseIp6Interface takes it back into a
  // Box to free it.
  default_interface = interface.Release();
  interfaces.PushBack(*default_interface);
  if (const auto started = discovery->StartDiscovery(*default_interface); !started) {
    return started.error() == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_DEVICE_ERROR;
  }
  // This must exist before PostIp6FrameReceive posts a receive. It notifies at TPL_NOTIFY, above
  // the TPL_CALLBACK of the two ticks, and so can interrupt them.
  receive_event_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {QueueIp6FrameReceived, this}));

  // From here on others can reach the service and create children, so the default interface and
  // discovery are in place first.
  TRY(InstallProtocols());
  TRY(discovery->ApplyStoredSettings());
  TRY(PostIp6FrameReceive());
  TRY(neighbor_tick_.SetTimer(TimerPeriodic, kNeighborTickInterval));
  TRY(tick_.SetTimer(TimerPeriodic, kTickInterval));
  ipv6_identification = AdvanceRandomSeed(MakeRandomSeed());
  return {};
}

Result<void> Ipv6ServiceRecord::InstallProtocols() {
  installed_ = TRY(InstalledProtocols::Install(
      controller,
      {ProtocolInterface(EFI_IP6_PROTOCOL::kServiceBindingGuid, Interface()), discovery->SettingsProtocol()}));
  return {};
}

Result<void> Ipv6ServiceRecord::RefreshIp6ReceiveFilter(bool force) {
  return common::RefreshLinkReceiveFilter(*mnp, mnp_configuration, interfaces, force);
}

Result<EFI_MAC_ADDRESS> Ipv6ServiceRecord::McastIp6ToMac(const EFI_IPv6_ADDRESS& group) const {
  EFI_IP_ADDRESS address{};
  // The address type is a union of IPv4 and IPv6; the true passed to McastIpToMac says that the
  // IPv6 member is the one filled in.
  address.v6 = group;
  EFI_MAC_ADDRESS mac{};
  TRY(mnp->McastIpToMac(mnp, true, &address, &mac));
  return mac;
}

Result<void> Ipv6ServiceRecord::ChangeLinkGroup(const EFI_IPv6_ADDRESS& group, bool join) {
  if (mnp == nullptr) return EFI_NOT_STARTED;
  EFI_MAC_ADDRESS mac = TRY(McastIp6ToMac(group));
  const EFI_STATUS status = mnp->Groups(mnp, join, &mac);
  // Different groups can share a link address: ff02::1 and ff05::1 both map to 33-33-00-00-00-01.
  // A join that finds the address in the filter already has what it wanted.
  if (join && status == EFI_ALREADY_STARTED) return {};
  return status;
}

// Runs twice when the link-local address failed its detection, once then and once in the teardown,
// so closing has to bear repetition.
void Ipv6ServiceRecord::StopTimers() {
  tick_.Close();
  neighbor_tick_.Close();
}

// From now on CreateIp6Child answers EFI_DEVICE_ERROR, and the teardown skips leaving the
// all-nodes group.
void Ipv6ServiceRecord::NoteLinkLocalDadFailed() {
  link_local_dad_failed = true;
  link_local_usable = false;
  StopTimers();
}

// Everything goes, whatever fails on the way: a teardown that stopped half done would leave the record to be freed
// with work still pointing at it.
void Ipv6ServiceRecord::TearDownIp6Service() {
  // Set before anything else goes: deferred calls run during the teardown look at it, and so does
  // the destructor.
  state = State::kBeingDestroyed;
  StopTimers();
  if (discovery && !link_local_dad_failed) Ignore(discovery->LeaveIp6Group(kAllNodesGroup));
  while (Ipv6InterfaceRecord* interface = interfaces.First()) {
    // References held by children are overridden. With a count of 2 the release would return early
    // without unlinking, and this loop would meet the same interface forever.
    interface->reference_count = 1;
    ReleaseIp6Interface(interface, nullptr);
  }
  default_interface = nullptr;
  CleanIp6DefaultRouters();
  CleanIp6PrefixList(Ipv6PrefixKind::kOnLink);
  CleanIp6PrefixList(Ipv6PrefixKind::kAutonomous);
  routes.Clear();
  reassembly.CleanIp6ReassemblyTable();
  if (discovery) {
    // Discovery goes after the interfaces because ReleaseIp6Interface still asks it to remove
    // their addresses.
    discovery->StopDiscovery();
    discovery.Reset();
  }
  if (mnp != nullptr) {
    // The posted receive ends now; its deferred call sees the state and only gives the frame back.
    Ignore(mnp->Cancel(mnp, nullptr));
    // Run by hand here, while the managed-network child is still open, and not left until after
    // mnp is cleared.
    RunDeferredCalls();
    Ignore(mnp->Configure(mnp, nullptr));
    mnp_opened_.Close();
    mnp = nullptr;
  }
  // Closed after the Cancel above, which completes the posted receive through this event.
  receive_event_.Close();
  receive_posted_ = false;
  if (mnp_child != nullptr) {
    // The protocol on this child was opened by driver, so it has to be closed before the child is
    // destroyed.
    Ignore(DestroyChildViaServiceBinding(controller, EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid,
                                         std::exchange(mnp_child, nullptr)));
  }
}

Result<void> Ipv6ServiceRecord::StopIp6Service() {
  if (!children.empty()) return EFI_ACCESS_DENIED;
  // A refused uninstall returns before anything is taken down, and the service goes on running.
  TRY(installed_.Uninstall());
  TearDownIp6Service();
  return {};
}

Result<void> Ipv6ServiceRecord::DestroyListedIp6Child(Ipv6ChildRecord& child, std::span<const EFI_HANDLE> handles) {
  // A child that is not in the list counts as success, so the drain can go on to the others.
  if (std::ranges::find(handles, child.Handle()) == handles.end()) return {};
  const EFI_STATUS status = DestroyIp6Child(child.Handle());
  if (EFI_ERROR(status)) return status;
  return {};
}

Result<void> Ipv6ServiceRecord::DestroyChildren(std::span<const EFI_HANDLE> handles) {
  // The callback can remove the child it is given, so a plain walk over the list would lose its
  // place.
  return DrainListByCallback<Ipv6ChildRecord, void>(
      children, [&](Ipv6ChildRecord& child) { return DestroyListedIp6Child(child, handles); });
}

void Ipv6ServiceRecord::DestroyChildOnAddress(const EFI_IPv6_ADDRESS& address) {
  // One child that cannot be destroyed does not keep the others on this address from their turn.
  Ignore(DrainListByCallback<Ipv6ChildRecord, void>(children, [&](Ipv6ChildRecord& child) -> Result<void> {
    if (child.IsConfigured() && SameIpv6Address(child.Configuration().StationAddress, address)) {
      Ignore(DestroyIp6Child(child.Handle()));
    }
    return {};
  }));
}

EFI_STATUS Ipv6ServiceRecord::CreateIp6Child(EFI_HANDLE* handle) {
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  if (link_local_dad_failed) return EFI_DEVICE_ERROR;
  return common::CreateListedChild<Ipv6ChildRecord>(*this, *handle);
}

EFI_STATUS Ipv6ServiceRecord::DestroyIp6Child(EFI_HANDLE handle) {
  return common::DestroyListedChild<EFI_IP6_PROTOCOL>(*this, handle, &Ipv6ChildRecord::being_destroyed,
                                                      &Ipv6ChildRecord::TearDownIp6Child,
                                                      [&] { Ignore(RefreshIp6ReceiveFilter(false)); });
}

void Ipv6ServiceRecord::ReleaseIp6Interface(Ipv6InterfaceRecord* interface, Ipv6ChildRecord* child) {
  if (interface == nullptr) return;
  // The child's frames are cancelled even when other holders keep the interface, since their
  // callbacks belong to that child.
  if (child != nullptr) AbortIp6InterfaceFrames(*interface, EFI_ABORTED, IsFrameOfIp6Child, child);
  // With two holders the first release takes the count from 2 to 1 and stops here; the second
  // reaches 0 and frees the interface.
  if (--interface->reference_count > 0) return;
  AbortIp6InterfaceFrames(*interface, EFI_ABORTED, nullptr, nullptr);
  // Cancelled frames complete through deferred calls, which must not find the interface gone.
  RunDeferredCalls();
  while (Ipv6LinkSendToken* frame = interface->sent_frames.First()) {
    // The event is closed first so that a late signal cannot reach a frame that is already
    // completed. CompleteIp6Frame has to take the frame off the list, or the loop would not end.
    frame->event.Close();
    CompleteIp6Frame(*frame, EFI_ABORTED);
  }
  if (discovery) discovery->RemoveIp6Addresses(*interface, nullptr, 0);
  while (Ipv6AddressInfo* address = interface->addresses.First()) Box<Ipv6AddressInfo>::Adopt(address).Reset();
  interface->address_count = 0;
  while (Ipv6ChildRecord* bound = interface->children.First()) bound->ListNode<Ipv6ChildOfInterfaceTag>::Unlink();
  // Cleared before the record is freed, so that default_interface does not outlast what it points
  // to.
  if (default_interface == interface) default_interface = nullptr;
  interface->Unlink();
  Box<Ipv6InterfaceRecord>::Adopt(interface).Reset();
}

void Ipv6ServiceRecord::TickIp6NeighborDiscovery() {
  ++neighbor_ticks;
  if (discovery) discovery->TickNeighborDiscovery();
  // Work that discovery deferred during this tick runs now and does not wait for another event.
  RunDeferredCalls();
}

}  // namespace lumvo::network::ipv6
