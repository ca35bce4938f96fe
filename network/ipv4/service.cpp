// The service of one NIC, from the driver's Start to its Stop: the managed-network child, the all-systems group, the
// default interface, the settings and their stored items, the protocols, the first link receive and the timers.
#include "network/ipv4/service.h"

#include "base/containers/scope_exit.h"
#include "base/net/address.h"
#include "base/net/controller.h"
#include "base/net/layer_utilities.h"
#include "base/services/protocol.h"
#include "network/common/child_frame.h"
#include "network/common/link_send_token.h"

namespace lumvo::network::ipv4 {
namespace {

// Brings IPv4 up on one NIC and takes it down again. StartIp4Service builds from the bottom:
// routes and events, the managed-network child, the default interface and the settings, then the
// published protocols, and last the first receive and the timers. TearDownIp4Service undoes this
// for both StopIp4Service and the destructor, and the state kBeingDestroyed records that it ran.
// When the media returns under the DHCP policy, an event queues a deferred DHCP restart and
// reconfigure is set, so that the next new address gets a fresh interface and route table.
constexpr uint16_t kIpv4EtherType = 0x0800;
// Lives such as Ipv4ReassemblyTable::kLife are counted in ticks, so another interval would change
// how long they last.
constexpr uint64_t kTickInterval = Seconds(1);
constexpr uint64_t kMediaCheckInterval = Milliseconds(500);

constexpr EFI_SERVICE_BINDING_PROTOCOL kServiceBinding{
    .CreateChild = Method<&Ipv4ServiceRecord::CreateIp4Child>,
    .DestroyChild = Method<&Ipv4ServiceRecord::DestroyIp4Child>,
};

// An id of 0 counts as no VLAN.
bool HasVlanNode(EFI_HANDLE controller) { return GetVlanIdOfController(controller) != 0; }

}  // namespace

Ipv4ServiceRecord::Ipv4ServiceRecord(EFI_HANDLE image, EFI_HANDLE controller)
    : Implements(kServiceBinding), image(image), controller(controller), settings(*this) {
  mnp_configuration = common::IpLinkConfiguration(kIpv4EtherType);
}

Ipv4ServiceRecord::~Ipv4ServiceRecord() {
  // After a successful stop there is nothing left to do. After a start that failed midway, this is
  // what cleans up, so the teardown has to cope with members that were never set.
  if (state != Ipv4ServiceState::kBeingDestroyed) TearDownIp4Service();
}

Result<void> Ipv4ServiceRecord::StartIp4Service() {
  // A TRY that fails in this method returns at once and leaves what was already made to the
  // destructor.
  default_routes = TRY(Ipv4RouteTable::CreateIp4RouteTable());
  tick_ = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                            Notify::Of<&Ipv4ServiceRecord::TickIp4Service>(*this)));
  media_check_ = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                   Notify::Of<&Ipv4ServiceRecord::CheckIp4MediaState>(*this)));
  // This event has no timer; CheckIp4MediaState signals it.
  reconfiguration_ =
      TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Notify::Of<&Ipv4ServiceRecord::QueueIp4Reconfiguration>(*this)));

  mnp_child = TRY(CreateChildViaServiceBinding(controller, EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid));
  mnp_opened_ = TRY(
      OpenedProtocol<EFI_MANAGED_NETWORK_PROTOCOL>::Open(mnp_child, image, controller, EFI_OPEN_PROTOCOL_BY_DRIVER));
  mnp = &*mnp_opened_;
  TRY(RefreshIp4ReceiveFilter(true));
  // EFI_NOT_STARTED only says that the managed-network child is not configured, so it does not
  // stop the start.
  if (const EFI_STATUS status = mnp->GetModeData(mnp, nullptr, &snp_mode); status != EFI_NOT_STARTED) TRY(status);
  TRY(JoinAllSystemsGroup());
  // The stored settings are looked up under this text, so it must exist before the load below.
  mac_text = TRY(FormatMacText(controller));

  default_interface = TRY(CreateIp4Interface(*this));
  interfaces.PushFront(*default_interface);

  settings.Initialize(snp_mode);
  if (ipv4_settings_storage.load != nullptr) {
    if (const auto loaded = ipv4_settings_storage.load(mac_text, settings); !loaded) {
      // Nothing stored is the normal case on a first start, and the initial settings are then
      // saved. Another error ends the start.
      if (loaded.error() != EFI_NOT_FOUND) return loaded.error();
      if (ipv4_settings_storage.save != nullptr) Ignore(ipv4_settings_storage.save(mac_text, settings));
    }
  }
  if (ipv4_settings_storage.create_form != nullptr) TRY(ipv4_settings_storage.create_form(*this));

  // What is left for payload behind a header without options: on Ethernet 1500 - 20 = 1480, and
  // 1476 when a VLAN tag takes 4 more.
  max_packet_size = snp_mode.MaxPacketSize - static_cast<uint32_t>(Ipv4Header::kMinimumSize);
  if (HasVlanNode(controller)) max_packet_size -= kVlanTagSize;
  max_packet_size_before_ipsec = max_packet_size;

  // Once the service binding is published, others can ask for children, so the interface, settings
  // and packet size are ready before it.
  TRY(InstallProtocols());
  TRY(ApplyStoredSettings());
  // A receive may be pending already, since RebuildDefaultInterface posts one too; that is no
  // error.
  if (const auto posted = PostIp4FrameReceive(*default_interface); !posted && posted.error() != EFI_ALREADY_STARTED) {
    return posted.error();
  }
  // The timers start last because their handlers use the managed-network protocol, the children
  // and the groups.
  TRY(tick_.SetTimer(TimerPeriodic, kTickInterval));
  TRY(media_check_.SetTimer(TimerPeriodic, kMediaCheckInterval));
  SeedIdentification();
  return {};
}

Result<void> Ipv4ServiceRecord::JoinAllSystemsGroup() {
  Box<IgmpGroup> group = TRY(MakeBox<IgmpGroup>());
  group->address = kAllSystemsGroup;
  EFI_IP_ADDRESS address{};
  // The protocol takes addresses in network order, while the group's own field stays in host
  // order.
  address.v4 = Ipv4ToNetwork(kAllSystemsGroup);
  TRY(mnp->McastIpToMac(mnp, false, &address, &group->mac));
  // EFI_ALREADY_STARTED means that the group is already joined, which is the wanted state.
  if (const EFI_STATUS status = mnp->Groups(mnp, true, &group->mac); status != EFI_ALREADY_STARTED) TRY(status);
  // The group is listed only after the join has succeeded, since the teardown leaves each listed
  // group. On an earlier failure the box frees it.
  igmp_groups.PushFront(*group.Release());
  return {};
}

Result<void> Ipv4ServiceRecord::InstallProtocols() {
  installed_ = TRY(InstalledProtocols::Install(
      controller, {ProtocolInterface(EFI_IP4_PROTOCOL::kServiceBindingGuid, Interface()), settings.Interface()}));
  return {};
}

// The stored items go through SetData, as a caller's would; the stored DHCP policy makes the rest moot. An item that
// SetData refuses would fail every boot, so it is cleared and the settings stored again.
Result<void> Ipv4ServiceRecord::ApplyStoredSettings() {
  if (ipv4_settings_storage.load != nullptr) Ignore(ipv4_settings_storage.load(mac_text, settings));
  bool refused = false;
  // The policy goes first because it decides whether the other items may be set by hand.
  for (const auto type : {Ip4Config2DataTypePolicy, Ip4Config2DataTypeManualAddress, Ip4Config2DataTypeGateway,
                          Ip4Config2DataTypeDnsServer}) {
    SettingsDataItem& item = settings.Item(type);
    if (item.data == nullptr || item.data_size == 0) continue;
    // SetData replaces the item's data: it gets a copy of it.
    auto copy = Vector<uint8_t>::CopyOf(item.View());
    if (!copy) return copy.error();
    const EFI_STATUS status = settings.Interface()->SetData(settings.Interface(), type, copy->size(), copy->data());
    // EFI_NOT_READY means that the change is still under way, as when a manual address is being
    // checked for duplicates, so it is not a refusal.
    if (EFI_ERROR(status) && status != EFI_NOT_READY) {
      refused = true;
      // A size of 0 with null data clears the item.
      Ignore(settings.Interface()->SetData(settings.Interface(), type, 0, nullptr));
    }
    // Under DHCP, UEFI has SetData refuse the manual items as write-protected; going on would make
    // the branch above clear them.
    if (type == Ip4Config2DataTypePolicy && settings.Policy() == Ip4Config2PolicyDhcp) break;
  }
  if (refused && ipv4_settings_storage.save != nullptr) Ignore(ipv4_settings_storage.save(mac_text, settings));
  return {};
}

void Ipv4ServiceRecord::SeedIdentification() {
  // The header's identification field has 16 bits, so only the low bits of the random value are
  // kept.
  ipv4_identification = static_cast<uint16_t>(AdvanceRandomSeed(MakeRandomSeed()));
}

Result<void> Ipv4ServiceRecord::RefreshIp4ReceiveFilter(bool force) {
  return common::RefreshLinkReceiveFilter(*mnp, mnp_configuration, interfaces, force);
}

Result<void> Ipv4ServiceRecord::SetIp4ServiceAddress(uint32_t address, uint32_t mask) {
  // The same address and mask again, as after a renewed lease, need no work on the interface or
  // the routes.
  if (default_interface->configured && default_interface->address == address && default_interface->mask == mask) {
    state = Ipv4ServiceState::kConfigured;
    return {};
  }
  // This replaces default_interface, so the reference below may only be taken afterwards.
  if (reconfigure) TRY(RebuildDefaultInterface());
  // If a later step fails, the service stays marked as not started instead of claiming an address
  // it lacks.
  if (state == Ipv4ServiceState::kConfigured) state = Ipv4ServiceState::kNotStarted;
  Ipv4Interface& interface = *default_interface;
  TRY(SetIp4InterfaceAddress(interface, address, mask));
  if (interface.arp_child != nullptr) {
    for (Ipv4ChildRecord& child : interface.children) {
      void* arp = nullptr;
      // The pointer is not used. The open itself matters: it records in the handle database that
      // each child depends on the ARP child.
      TRY(BootServices().OpenProtocol(interface.arp_child, &EFI_ARP_PROTOCOL::kGuid, &arp, image, child.Handle(),
                                      EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));
    }
  }
  // A next hop of 0 makes the subnet's route direct. EFI_ACCESS_DENIED means that the table
  // already has this route, which is as good as adding it.
  if (const auto added = default_routes->AddIp4Route(address & mask, mask, 0);
      !added && added.error() != EFI_ACCESS_DENIED) {
    return added.error();
  }
  state = Ipv4ServiceState::kConfigured;
  // Cleared only on success, so after a failure the next attempt with a new address rebuilds
  // again.
  reconfigure = false;
  return {};
}

// The new interface and table are made before the old go, so that without memory the service keeps a working one.
Result<void> Ipv4ServiceRecord::RebuildDefaultInterface() {
  Ipv4RouteTable* routes = TRY(Ipv4RouteTable::CreateIp4RouteTable());
  auto made = CreateIp4Interface(*this);
  if (!made) {
    // The table is a plain counted pointer that no box owns, so this path has to drop it by hand.
    Ipv4RouteTable::FreeIp4RouteTable(routes);
    return made.error();
  }
  Ipv4Interface* old = std::exchange(default_interface, *made);
  // Only the service's own reference goes; a table that others have retained lives on until they
  // drop theirs.
  Ipv4RouteTable::FreeIp4RouteTable(std::exchange(default_routes, routes));
  if (old != nullptr) {
    // The pending receive is cancelled while the interface it was posted for still exists.
    CancelIp4FrameReceive(*old);
    ReleaseIp4Interface(old, nullptr);
  }
  interfaces.PushFront(*default_interface);
  Ignore(PostIp4FrameReceive(*default_interface));
  return {};
}

Result<void> Ipv4ServiceRecord::RebuildAfterArpStop() {
  TRY(RebuildDefaultInterface());
  // The new interface has no address yet, so the service has to be given one again.
  state = Ipv4ServiceState::kNotStarted;
  return {};
}

void Ipv4ServiceRecord::TearDownIp4Service() {
  // Set before anything goes, so that a deferred RestartIp4AutoConfig that still runs returns at
  // once.
  state = Ipv4ServiceState::kBeingDestroyed;
  // Both timers close first, because their handlers use the reassembly table, the groups and mnp,
  // which go below.
  tick_.Close();
  media_check_.Close();
  if (default_interface != nullptr) {
    CancelIp4FrameReceive(*default_interface);
    ReleaseIp4Interface(std::exchange(default_interface, nullptr), nullptr);
  }
  Ipv4RouteTable::FreeIp4RouteTable(std::exchange(default_routes, nullptr));
  reassembly.ClearReassemblyTable();
  while (IgmpGroup* group = igmp_groups.PopFront()) {
    // The groups are left while the managed-network protocol is still open.
    if (mnp != nullptr) Ignore(mnp->Groups(mnp, false, &group->mac));
    Box<IgmpGroup>::Adopt(group).Reset();
  }
  if (mnp_child != nullptr) {
    // The protocol is closed before the child that carries it is destroyed, and mnp is cleared
    // because it points to what was opened.
    mnp_opened_.Close();
    mnp = nullptr;
    Ignore(DestroyChildViaServiceBinding(controller, EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid,
                                         std::exchange(mnp_child, nullptr)));
  }
  reconfiguration_.Close();
  reconfigure = false;
  settings.TearDown();
  if (ipv4_settings_storage.remove_form != nullptr) ipv4_settings_storage.remove_form(*this);
}

Result<void> Ipv4ServiceRecord::StopIp4Service() {
  if (!children.empty()) return EFI_ACCESS_DENIED;
  // Uninstalling comes first: if it fails, the service has not been touched and goes on running.
  TRY(installed_.Uninstall());
  TearDownIp4Service();
  return {};
}

Result<void> Ipv4ServiceRecord::DestroyListedIp4Child(Ipv4ChildRecord& child, std::span<const EFI_HANDLE> handles) {
  // A child that is not in the list stays, and that counts as success.
  if (std::ranges::find(handles, child.Handle()) == handles.end()) return {};
  const EFI_STATUS status = DestroyIp4Child(child.Handle());
  if (EFI_ERROR(status)) return status;
  return {};
}

Result<void> Ipv4ServiceRecord::DestroyChildren(std::span<const EFI_HANDLE> handles) {
  return DrainListByCallback<Ipv4ChildRecord, void>(
      children, [&](Ipv4ChildRecord& child) { return DestroyListedIp4Child(child, handles); });
}

void Ipv4ServiceRecord::TickIp4Service() {
  reassembly.Tick();
  for (Ipv4ChildRecord& child : children) child.Tick();
  if (igmp_v1_querier_timer > 0) --igmp_v1_querier_timer;
  for (IgmpGroup& group : igmp_groups) {
    // A delay of 0 means that no report is due. A delay of 3 sends its report on the third tick
    // and then rests at 0.
    if (group.delay == 0 || --group.delay != 0) continue;
    Ignore(SendIgmpReport(group.address));
    group.reported_by_us = true;
  }
  RunDeferredCalls();
}

void Ipv4ServiceRecord::CheckIp4MediaState() {
  // The query fills a local copy, so that a failure leaves snp_mode as it was.
  EFI_SIMPLE_NETWORK_MODE mode{};
  const EFI_STATUS status = mnp->GetModeData(mnp, nullptr, &mode);
  if (EFI_ERROR(status) && status != EFI_NOT_STARTED) return;
  snp_mode = mode;
  const bool was_present = media_present;
  media_present = mode.MediaPresent;
  // Only the change from absent to present counts, so a cable that stays in does not restart DHCP
  // every 500 ms.
  if (media_present && !was_present && settings.Policy() == Ip4Config2PolicyDhcp) {
    reconfiguration_.Signal();
    // The signal's notify has queued the restart by now; running the queue here saves waiting for
    // the next tick.
    RunDeferredCalls();
  }
}

// The reconfiguration event's notify runs at TPL_NOTIFY, too high to start DHCP: the restart waits as a deferred call.
void Ipv4ServiceRecord::QueueIp4Reconfiguration() { QueueDeferredCall(RestartIp4AutoConfig, this); }

void Ipv4ServiceRecord::RestartIp4AutoConfig(void* context) {
  auto& service = *static_cast<Ipv4ServiceRecord*>(context);
  if (service.state == Ipv4ServiceState::kBeingDestroyed) return;
  if (service.state != Ipv4ServiceState::kNotStarted) service.state = Ipv4ServiceState::kNotStarted;
  // Makes the next SetIp4ServiceAddress with a different address or mask replace the interface and
  // the routes.
  service.reconfigure = true;
  service.settings.dhcp_succeeded = false;
  Ignore(service.settings.StartIp4Dhcp());
}

EFI_STATUS Ipv4ServiceRecord::CreateIp4Child(EFI_HANDLE* handle) {
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  // By the UEFI service binding contract the handle is input as well as output: null asks for a
  // new handle, another value names the one to extend.
  return common::CreateListedChild<Ipv4ChildRecord>(*this, *handle);
}

EFI_STATUS Ipv4ServiceRecord::DestroyIp4Child(EFI_HANDLE handle) {
  // The refresh is not forced, and its failure is ignored, so it cannot make the destruction of a
  // child fail.
  return common::DestroyListedChild<EFI_IP4_PROTOCOL>(*this, handle, &Ipv4ChildRecord::in_destroy,
                                                      &Ipv4ChildRecord::TearDownIp4Child,
                                                      [&] { Ignore(RefreshIp4ReceiveFilter(false)); });
}

}  // namespace lumvo::network::ipv4
