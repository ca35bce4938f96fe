// The iSCSI initiator's two drivers. Start records the card, loads its attempts, logs in to the first that works
// and publishes its session as an extended SCSI pass-through on a handle of its own, whose path is the TCP child's
// with the attempt's addressing; the SCSI bus takes it from there. Stop and the end of boot services undo that.
//
// With multipath I/O the attempts enabled for it are ways to one target through different cards, of which one at a
// time is the boot path with its pass-through: a card started later logs in while the boot path's pass-through is
// set aside, and whichever of the two attempts comes first in "AttemptOrder" keeps the place; the other session
// ends. Without it each card publishes its own session, and the first attempt in the order is the one booted.
#include "network/iscsi/driver.h"

#include "base/containers/list.h"
#include "base/device_path/device_path.h"
#include "base/device_path/handles.h"
#include "base/machine/pm_timer.h"
#include "base/net/controller.h"
#include "base/net/media.h"
#include "base/print/format.h"
#include "base/services/driver.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "network/iscsi/boot_table.h"
#include "network/iscsi/dhcp_discovery.h"
#include "network/iscsi/pass_thru.h"
#include "network/iscsi/tcp_transport.h"
#include "uefi/protocol/adapter_information.h"
#include "uefi/protocol/authentication_info.h"
#include "uefi/protocol/dhcp4.h"
#include "uefi/protocol/dhcp6.h"
#include "uefi/protocol/dns4.h"
#include "uefi/protocol/dns6.h"
#include "uefi/protocol/network_interface_identifier.h"
#include "uefi/protocol/pci_io.h"

namespace lumvo::network::iscsi {
namespace {

constexpr uint32_t kIscsiDriverVersion = 0x0A;
// A target that is not ready yet is asked once more after this long.
constexpr uint64_t kNotReadyWait = 3 * kSecond;  // In 100 ns units, as the session's times are.

// The marker has no members; its presence is all that it says.
constinit const uint8_t kMarker = 0;

struct IscsiControllerRecord : ListNode<> {
  IscsiControllerRecord(EFI_HANDLE nic, EFI_HANDLE driver, bool over_ipv6)
      : controller(nic), agent(driver), ipv6(over_ipv6) {}

  void StopSessionsAtExitBootServices() {
    exit_boot_services.Close();
    if (session) session->DropIscsiSession();
  }

  EFI_HANDLE controller;
  // The binding of the record's IP version, which opened what the record holds.
  EFI_HANDLE agent;
  bool ipv6;
  uint8_t nic_index = 0;
  InstalledProtocols marker;
  // A TCP child of the record's own, opened by driver, so that a TCP driver that goes stops this one first.
  EFI_HANDLE tcp_child = nullptr;
  OpenedProtocol<EFI_TCP4_PROTOCOL> tcp4;
  OpenedProtocol<EFI_TCP6_PROTOCOL> tcp6;
  Event exit_boot_services;
  Box<IscsiChannel> transport;
  Box<IscsiSession> session;
  Box<IscsiPassThru> pass_thru;
  DevicePath device_path;
  // The device's handle with its path, and the pass-through on it; a boot path set aside keeps only the first.
  InstalledProtocols device;
  InstalledProtocols scsi;
  // The device's open of the record's TCP child, which makes it a child of this driver's.
  bool device_opened_child = false;
  CHAR16 name[40] = {};
};

// Sessions over the card's TCP, on the power-management timer's clock from the first stream on.
class TcpChannels final : public IscsiChannels {
 public:
  Result<Box<IscsiChannel>> OpenChannel(EFI_HANDLE card, EFI_HANDLE driver, bool ipv6,
                                        const IscsiStation& station) override {
    if (!clock_) {
      const PmTimer timer = TRY(PmTimer::Locate());
      clock_ = TRY(MakeBox<MonotonicClock>(timer));
    }
    return Box<IscsiChannel>(TRY(MakeBox<TcpChannel>(card, driver, ipv6, station, *clock_)));
  }
  void Reset() { clock_.Reset(); }

 private:
  Box<MonotonicClock> clock_;
};

// DHCP discovery runs on the card that is being started.
class DriverHooks final : public AttemptHooks {
 public:
  bool Discover(IscsiAttemptRecord& attempt, bool ipv6) override {
    if (card == nullptr) return false;
    return (ipv6 ? DiscoverIscsiByDhcp6(image, card, attempt) : DiscoverIscsiByDhcp4(image, card, attempt)).has_value();
  }
  Result<void> Show(IscsiAttemptRecord&, const IscsiNicRecord&) override { return {}; }
  void RefreshMainFormAttempts() override {}

  EFI_HANDLE image = nullptr;
  EFI_HANDLE card = nullptr;
};

constinit DriverHooks hooks;
constinit TcpChannels tcp_channels;
constinit IscsiChannels* channels = &tcp_channels;
constinit IscsiDriverState* state = nullptr;
constinit IscsiSetupForms* setup_forms = nullptr;
// The cards started over either version: a boot path of one version may give way to a session of the other.
constinit List<IscsiControllerRecord> records;

const EFI_GUID& TcpBindingOf(bool ipv6) {
  return ipv6 ? EFI_TCP6_PROTOCOL::kServiceBindingGuid : EFI_TCP4_PROTOCOL::kServiceBindingGuid;
}
const EFI_GUID& TcpProtocolOf(bool ipv6) { return ipv6 ? EFI_TCP6_PROTOCOL::kGuid : EFI_TCP4_PROTOCOL::kGuid; }

// Takes the pass-through and the device away; a user that will not let go keeps them, and the open with them.
Result<void> RemoveDevice(IscsiControllerRecord& record) {
  if (!record.device) return {};
  const EFI_HANDLE device = record.device.Handle();
  const EFI_GUID& tcp = TcpProtocolOf(record.ipv6);
  if (record.device_opened_child) {
    Ignore(BootServices().CloseProtocol(record.tcp_child, &tcp, record.agent, device));
    record.device_opened_child = false;
  }
  Result<void> removed = record.scsi.Uninstall();
  if (removed) removed = record.device.Uninstall();
  if (!removed) {
    void* interface = nullptr;
    record.device_opened_child = !EFI_ERROR(BootServices().OpenProtocol(
        record.tcp_child, &tcp, &interface, record.agent, device, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));
  }
  return removed;
}

// Ends the record's session and frees it with its stream.
void EndSession(IscsiControllerRecord& record) {
  if (record.session) record.session->DropIscsiSession();
  record.session.Reset();
  record.transport.Reset();
}

// Takes the card's record away with all that it holds: the device, the session, the TCP child, the marker, and the
// card with its attempts in memory. A device that its users keep keeps the record too, and so does a marker that
// will not go.
Result<void> Dismantle(IscsiControllerRecord& record) {
  TRY(RemoveDevice(record));
  if (record.session) record.session->DropIscsiSession();
  record.tcp4.Close();
  record.tcp6.Close();
  if (record.tcp_child != nullptr) {
    Ignore(DestroyChildViaServiceBinding(record.controller, TcpBindingOf(record.ipv6), record.tcp_child));
    record.tcp_child = nullptr;
  }
  TRY(record.marker.Uninstall());
  if (const Result<MacAddress> mac = GetMacAddressOfController(record.controller)) {
    Ignore(state->ForgetIscsiNic(mac->View(), GetVlanIdOfController(record.controller)));
  }
  record.exit_boot_services.Close();
  record.Unlink();
  Box<IscsiControllerRecord>::Adopt(&record).Reset();
  return {};
}

// The boot path's pass-through leaves its handle while another card's session is tried, and comes back to it.
Result<void> SetAside(IscsiControllerRecord& record) { return record.scsi.Uninstall(); }
Result<void> Restore(IscsiControllerRecord& record) {
  if (record.scsi) return {};
  record.scsi = TRY(InstalledProtocols::Install(record.device.Handle(), {record.pass_thru->Interface()}));
  // The SCSI bus left with the pass-through; the disk comes back with it.
  Ignore(BootServices().ConnectController(record.device.Handle(), nullptr, nullptr, true));
  return {};
}

// The record whose session is the boot-selected attempt's, published.
IscsiControllerRecord* BootPathRecord() {
  return records.FindIf([](const IscsiControllerRecord& record) {
    return record.session && record.device && record.session->Attempt().attempt_index == state->boot_selected_attempt;
  });
}

// The current card's first attempt enabled for multipath I/O, in the order.
const IscsiAttemptRecord* FirstMpioAttemptOfCurrentNic() {
  for (const Box<IscsiAttemptRecord>& attempt : state->Attempts()) {
    if (attempt->nic_index == state->current_nic_index && attempt->enabled == kAttemptEnabledForMpio) {
      return attempt.Get();
    }
  }
  return nullptr;
}

// Which of the two attempts "AttemptOrder" lists first; 0 when it lists neither.
Result<uint8_t> FirstInAttemptOrder(uint8_t one, uint8_t other) {
  const Buffer order = TRY(ReadAttemptOrder(kAttemptOrderVariable));
  for (const uint8_t index : order.View()) {
    if (index == one || index == other) return index;
  }
  return uint8_t{0};
}

bool HasAttemptOrder() {
  const Result<Buffer> order = ReadAttemptOrder(kAttemptOrderVariable);
  return order && !order->empty();
}

// Whether Start over this version logs in with the attempt, and it is worth trying.
bool FitsStart(const IscsiAttemptRecord& attempt, const IscsiDriverState& driver_state, bool ipv6) {
  if (attempt.nic_index != driver_state.current_nic_index || attempt.path_established) return false;
  if (attempt.enabled != (driver_state.mpio_enabled ? kAttemptEnabledForMpio : kAttemptEnabled)) return false;
  if (attempt.ip_mode == kIpModeAutomatic && attempt.auto_configure_succeeded) return false;
  return attempt.UsesIpv6() == ipv6;
}

struct PciLocation {
  size_t bus = 0;
  size_t device = 0;
  size_t function = 0;
};

// Where the card sits on PCI, for the boot table; nowhere when its path leads to no PCI function.
PciLocation LocationOfCard(EFI_HANDLE controller) {
  PciLocation location;
  const Result<DevicePathView> path = DevicePathOfHandle(controller);
  if (!path) return location;
  const Result<PathMatch> pci = LocateDevicePath(EFI_PCI_IO_PROTOCOL::kGuid, *path);
  if (!pci) return location;
  const Result<EFI_PCI_IO_PROTOCOL*> io = ProtocolOn<EFI_PCI_IO_PROTOCOL>(pci->handle);
  size_t segment = 0;
  if (io && EFI_ERROR((*io)->GetLocation(*io, &segment, &location.bus, &location.device, &location.function))) {
    return {};
  }
  return location;
}

// The block of that kind from the adapter's information, when the adapter lists the kind and gives it whole.
template <class Block>
std::optional<Block> AdapterBlock(EFI_HANDLE handle) {
  const Result<EFI_ADAPTER_INFORMATION_PROTOCOL*> info = ProtocolOn<EFI_ADAPTER_INFORMATION_PROTOCOL>(handle);
  if (!info) return std::nullopt;
  EFI_GUID* types = nullptr;
  size_t count = 0;
  if (EFI_ERROR((*info)->GetSupportedTypes(*info, &types, &count)) || types == nullptr) return std::nullopt;
  const bool listed = std::ranges::contains(std::span(types, count), Block::kGuid);
  PoolRelease(types);
  if (!listed) return std::nullopt;
  void* block = nullptr;
  size_t size = 0;
  if (EFI_ERROR((*info)->GetInformation(*info, &Block::kGuid, &block, &size)) || block == nullptr) return std::nullopt;
  std::optional<Block> taken;
  if (size >= sizeof(Block)) taken = *static_cast<const Block*>(block);
  PoolRelease(block);
  return taken;
}

// An adapter that serves iSCSI itself, beside its own pass-through, boots the machine without this driver.
bool AnAdapterOffloadsIscsi() {
  const Result<Vector<EFI_HANDLE>> handles = HandlesWith(EFI_ADAPTER_INFORMATION_PROTOCOL::kGuid);
  if (!handles) return false;
  for (const EFI_HANDLE handle : handles->View()) {
    if (!HasProtocol(handle, EFI_EXT_SCSI_PASS_THRU_PROTOCOL::kGuid)) continue;
    const std::optional<EFI_ADAPTER_INFO_NETWORK_BOOT> boot = AdapterBlock<EFI_ADAPTER_INFO_NETWORK_BOOT>(handle);
    if (boot && boot->OffloadCapability) return true;
  }
  return false;
}

// Whether the card carries IPv6, as its UNDI or its adapter information says; a card that says nothing may.
bool ProbeNicIscsiCapability(EFI_HANDLE controller) {
  if (const Result<void*> undi = ProtocolOn(controller, EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL::kGuid31)) {
    return static_cast<const EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL*>(*undi)->Ipv6Supported;
  }
  const std::optional<EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT> support =
      AdapterBlock<EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT>(controller);
  return !support || support->Ipv6Support;
}

EFI_STATUS GetAuthenticationInfo(EFI_AUTHENTICATION_INFO_PROTOCOL*, EFI_HANDLE, void**) { return EFI_DEVICE_ERROR; }
EFI_STATUS SetAuthenticationInfo(EFI_AUTHENTICATION_INFO_PROTOCOL*, EFI_HANDLE, void*) { return EFI_UNSUPPORTED; }
// Offered for the platform's sake when nobody else does; the attempts hold the credentials that this driver uses.
constinit EFI_AUTHENTICATION_INFO_PROTOCOL authentication_info{GetAuthenticationInfo, SetAuthenticationInfo};

class IscsiDriver final : public Driver {
 public:
  constexpr explicit IscsiDriver(bool ipv6) : Driver(u"iSCSI Driver", kIscsiDriverVersion), ipv6_(ipv6) {}

 private:
  const EFI_GUID& Marker() const { return ipv6_ ? kIscsiIpv6MarkerGuid : kIscsiIpv4MarkerGuid; }
  const EFI_GUID& TcpBinding() const { return TcpBindingOf(ipv6_); }
  const EFI_GUID& TcpProtocol() const { return TcpProtocolOf(ipv6_); }
  const EFI_GUID& DhcpBinding() const {
    return ipv6_ ? EFI_DHCP6_PROTOCOL::kServiceBindingGuid : EFI_DHCP4_PROTOCOL::kServiceBindingGuid;
  }
  const EFI_GUID& DnsBinding() const {
    return ipv6_ ? EFI_DNS6_PROTOCOL::kServiceBindingGuid : EFI_DNS4_PROTOCOL::kServiceBindingGuid;
  }

  IscsiControllerRecord* Find(EFI_HANDLE controller) const {
    return records.FindIf(
        [&](const IscsiControllerRecord& record) { return record.controller == controller && record.ipv6 == ipv6_; });
  }

  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) override {
    if (HasProtocol(controller, Marker())) return EFI_ALREADY_STARTED;
    if (!HasProtocol(controller, TcpBinding())) return EFI_UNSUPPORTED;
    if (remaining_path != nullptr) {
      const DevicePathView remaining = TRY(DevicePathView::From(remaining_path));
      if (!remaining.empty() && !remaining.Find<ISCSI_DEVICE_PATH>()) return EFI_UNSUPPORTED;
    }
    // Start asks DHCP and DNS of the card for what its attempts need; a card without them waits until they come.
    // Without attempts it needs neither, and the card's address is not read for them.
    if (!HasAttemptOrder()) return {};
    const MacAddress mac = TRY(GetMacAddressOfController(controller));
    char mac_text[sizeof(IscsiAttemptRecord::mac_text)];
    FormatIscsiMacText(mac_text, mac.View(), GetVlanIdOfController(controller));
    const AttemptNeeds needs = NeedsOfStoredAttempts(FieldText(mac_text), ipv6_);
    if (needs.dhcp && !HasProtocol(controller, DhcpBinding())) return EFI_UNSUPPORTED;
    if (needs.dns && !HasProtocol(controller, DnsBinding())) return EFI_UNSUPPORTED;
    return {};
  }

  Result<void> Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) override {
    if (HasProtocol(controller, Marker()) || Find(controller) != nullptr) return {};
    if (!HasProtocol(controller, TcpBinding())) return EFI_UNSUPPORTED;
    if (AnAdapterOffloadsIscsi()) return EFI_ABORTED;
    const MacAddress mac = TRY(GetMacAddressOfController(controller));
    const PciLocation pci = LocationOfCard(controller);
    IscsiNicRecord& nic = *TRY(state->NoteNic(mac, GetVlanIdOfController(controller), static_cast<uint32_t>(pci.bus),
                                              static_cast<uint32_t>(pci.device), static_cast<uint32_t>(pci.function)));
    nic.ipv6_available = ProbeNicIscsiCapability(controller);
    // With no attempt in the order and no session to join, the session would find nothing to log in to: a boot
    // without iSCSI makes no TCP child for it. The card is noted for the forms all the same, and a later connect
    // finds the attempts that setup has added since.
    if (!state->one_session_established && !HasAttemptOrder()) return EFI_NOT_FOUND;

    Box<IscsiControllerRecord> record = TRY(MakeBox<IscsiControllerRecord>(controller, Handle(), ipv6_));
    record->nic_index = nic.nic_index;
    // Before boot services end, while the card still sends, so that the target sees the reset: once the loader
    // has the machine, the operating system's own initiator takes over from the boot table.
    record->exit_boot_services =
        TRY(Event::CreateInGroup(EFI_EVENT_GROUP_BEFORE_EXIT_BOOT_SERVICES, TPL_CALLBACK,
                                 Notify::Of<&IscsiControllerRecord::StopSessionsAtExitBootServices>(*record)));
    record->tcp_child = TRY(CreateChildViaServiceBinding(controller, TcpBinding()));
    const Result<void> opened = OpenTcpChild(*record);
    if (!opened) {
      Ignore(DestroyChildViaServiceBinding(controller, TcpBinding(), record->tcp_child));
      return opened;
    }
    record->marker = TRY(InstalledProtocols::Install(controller, {{Marker(), &kMarker}}));
    // From here a failed Start keeps the card marked as started, so that the next connect pass does not wait for
    // its targets again; Stop takes the record away.
    IscsiControllerRecord& kept = *record.Release();
    records.PushBack(kept);
    state->ipv6_start = ipv6_;
    hooks.card = controller;
    const Result<void> started = StartSession(kept);
    hooks.card = nullptr;
    if (!started && !kept.scsi) {
      EndSession(kept);
      kept.pass_thru.Reset();
    }
    return started;
  }

  Result<void> OpenTcpChild(IscsiControllerRecord& record) {
    if (ipv6_) {
      record.tcp6 = TRY(OpenedProtocol<EFI_TCP6_PROTOCOL>::Open(record.tcp_child, Handle(), record.controller,
                                                                EFI_OPEN_PROTOCOL_BY_DRIVER));
    } else {
      record.tcp4 = TRY(OpenedProtocol<EFI_TCP4_PROTOCOL>::Open(record.tcp_child, Handle(), record.controller,
                                                                EFI_OPEN_PROTOCOL_BY_DRIVER));
    }
    return {};
  }

  Result<void> StartSession(IscsiControllerRecord& record) {
    TRY(state->RefreshNicAttempts(ipv6_));
    IscsiControllerRecord* previous = nullptr;
    if (state->one_session_established && state->mpio_enabled) {
      const IscsiAttemptRecord* path = FirstMpioAttemptOfCurrentNic();
      if (path == nullptr) return EFI_NOT_FOUND;
      // The card's way to the target is the boot path already, through the other version.
      if (path->attempt_index == state->boot_selected_attempt) {
        Ignore(InstallIscsiBootTable(*state));
        return {};
      }
      previous = BootPathRecord();
      if (previous != nullptr) TRY(SetAside(*previous));
    }
    const Result<void> chosen = Compete(record, previous);
    // Whatever went wrong, the boot path that was there stays.
    if (!chosen && previous != nullptr) Ignore(Restore(*previous));
    return chosen;
  }

  // Logs in with the card's attempts and settles which session is the boot path, this card's or the previous one;
  // a previous record that is taken away is cleared.
  Result<void> Compete(IscsiControllerRecord& record, IscsiControllerRecord*& previous) {
    if (!TRY(LogIn(record))) {
      if (previous == nullptr) return EFI_NOT_FOUND;
      return Restore(*std::exchange(previous, nullptr));
    }
    const uint8_t attempt = record.session->Attempt().attempt_index;
    bool selected = true;
    if (state->one_session_established) {
      const Result<uint8_t> first = FirstInAttemptOrder(attempt, state->boot_selected_attempt);
      if (state->mpio_enabled) {
        if (!first) return first.error();
        if (*first == 0) return EFI_NOT_FOUND;
        // A boot path whose card has gone gives way to any other.
        if (*first != attempt && previous != nullptr) {
          EndSession(record);
          TRY(Restore(*std::exchange(previous, nullptr)));
          Ignore(InstallIscsiBootTable(*state));
          return {};
        }
      } else {
        selected = first && *first == attempt;
      }
    }
    TRY(Publish(record));
    if (previous != nullptr) {
      // Its session is over whatever the users of its device say; a record that they keep stays, without it.
      IscsiControllerRecord& replaced = *std::exchange(previous, nullptr);
      const uint8_t current_nic = state->current_nic_index;
      if (!Dismantle(replaced)) EndSession(replaced);
      state->current_nic_index = current_nic;
    }
    state->one_session_established = true;
    if (selected) state->boot_selected_attempt = attempt;
    // The operating system learns of the session from the table; without ACPI it boots all the same.
    Ignore(InstallIscsiBootTable(*state));
    return {};
  }

  // Logs in with each attempt of the card that this Start serves; the first that succeeds gives the record its
  // session. With multipath I/O that ends the walk. Without it every attempt is tried, so that the boot table knows
  // each path that works, and each later session is logged out again.
  Result<bool> LogIn(IscsiControllerRecord& record) {
    for (const Box<IscsiAttemptRecord>& attempt : state->Attempts()) {
      if (!FitsStart(*attempt, *state, ipv6_)) continue;
      if (attempt->initiator_info_from_dhcp && !attempt->dhcp_succeeded) {
        LoseSinglePath();
        continue;
      }
      // A card without a link gets its time to find one, once for each attempt; then the attempt is not tried.
      const MediaState media = WaitForMediaState(record.controller, kMediaWait).value_or(kMediaPresent);
      if (!media.IsPresent()) {
        LoseSinglePath();
        continue;
      }
      IscsiStation station{};
      if (ipv6_) {
        MemoryMove(MutableBytesOf(station.dns6_servers[0]), BytesOf(attempt->primary_dns));
        MemoryMove(MutableBytesOf(station.dns6_servers[1]), BytesOf(attempt->secondary_dns));
      } else {
        MemoryMove(MutableBytesOf(station.address), BytesAt(attempt->local_address, 4));
        MemoryMove(MutableBytesOf(station.subnet_mask), BytesOf(attempt->subnet_mask));
        MemoryMove(MutableBytesOf(station.gateway), BytesAt(attempt->gateway, 4));
        MemoryMove(MutableBytesOf(station.dns_servers[0]), BytesAt(attempt->primary_dns, 4));
        MemoryMove(MutableBytesOf(station.dns_servers[1]), BytesAt(attempt->secondary_dns, 4));
      }
      Box<IscsiChannel> transport = TRY(channels->OpenChannel(record.controller, Handle(), ipv6_, station));
      Box<IscsiSession> session = TRY(MakeBox<IscsiSession>(*transport, *attempt, state->InitiatorName()));
      Result<void> login = session->RunIscsiLogin();
      if (login.Status() == EFI_NOT_READY) {
        Ignore(BootServices().Stall(kNotReadyWait / 10));
        session->Reinitialise();
        login = session->RunIscsiLogin();
      }
      // Over IPv6 the layer chose the address and the route: the attempt, and the boot table, record them.
      if (login && ipv6_) login = RecordIpv6Standing(*transport, session->Attempt(), *attempt);
      if (!login) {
        LoseSinglePath();
        continue;
      }
      attempt->path_established = 1;
      if (attempt->authentication_type != kAuthenticationKerberos) {
        attempt->valid_path_for_boot_table = 1;
      } else {
        LoseSinglePath();
      }
      if (attempt->ip_mode == kIpModeAutomatic) attempt->auto_configure_succeeded = 1;
      Ignore(WriteAttempt(*attempt));
      if (record.session) {
        session->DropIscsiSession();
        continue;
      }
      record.transport = std::move(transport);
      record.session = std::move(session);
      if (state->mpio_enabled) break;
    }
    return static_cast<bool>(record.session);
  }

  // Without multipath I/O the boot table counts the single paths that may still work.
  static void LoseSinglePath() {
    if (!state->mpio_enabled && state->valid_single_path_count != 0) --state->valid_single_path_count;
  }

  static Result<void> RecordIpv6Standing(IscsiChannel& transport, const IscsiAttemptRecord& session,
                                         IscsiAttemptRecord& attempt) {
    EFI_IPv6_ADDRESS target;
    MemoryMove(MutableBytesOf(target), BytesOf(session.target_address));
    const Ipv6Standing standing = TRY(transport.StandingTowards(target));
    MemoryMove(MutableBytesOf(attempt.local_address), BytesOf(standing.address));
    attempt.prefix_length = standing.prefix_length;
    if (standing.gateway) MemoryMove(MutableBytesOf(attempt.gateway), BytesOf(*standing.gateway));
    return {};
  }

  // The TCP child's path, its IP node saying how the initiator got its address and, over IPv4, its gateway and mask.
  Result<DevicePath> DevicePathOfSession(const IscsiControllerRecord& record) {
    const DevicePathView tcp_path = TRY(DevicePathOfHandle(record.transport->Child()));
    const IscsiAttemptRecord& attempt = record.session->Attempt();
    DevicePathBuilder builder;
    bool adjusted = false;
    for (const DevicePathNode node : tcp_path) {
      if (!adjusted && node.Is<IPv4_DEVICE_PATH>()) {
        IPv4_DEVICE_PATH ip = *node.As<IPv4_DEVICE_PATH>();
        ip.LocalPort = 0;
        ip.StaticIpAddress = !attempt.initiator_info_from_dhcp;
        MemoryMove(MutableBytesOf(ip.GatewayIpAddress), BytesAt(attempt.gateway, 4));
        MemoryMove(MutableBytesOf(ip.SubnetMask), BytesOf(attempt.subnet_mask));
        builder.AppendNode(ip);
        adjusted = true;
      } else if (!adjusted && node.Is<IPv6_DEVICE_PATH>()) {
        IPv6_DEVICE_PATH ip = *node.As<IPv6_DEVICE_PATH>();
        ip.LocalPort = 0;
        ip.IpAddressOrigin = 0;
        ip.PrefixLength = 64;
        ip.GatewayIpAddress = {};
        builder.AppendNode(ip);
        adjusted = true;
      } else {
        builder.Append(node);
      }
    }
    return builder.Finish();
  }

  Result<void> Publish(IscsiControllerRecord& record) {
    if (record.session->State() != SessionState::kLoggedIn) return EFI_DEVICE_ERROR;
    record.pass_thru = TRY(MakeBox<IscsiPassThru>(*record.session));
    record.device_path = TRY(DevicePathOfSession(record));
    record.device =
        TRY(InstalledProtocols::Install(nullptr, {{EFI_DEVICE_PATH_PROTOCOL::kGuid, record.device_path.Raw()}}));
    Result<InstalledProtocols> scsi =
        InstalledProtocols::Install(record.device.Handle(), {record.pass_thru->Interface()});
    if (!scsi) {
      Ignore(record.device.Uninstall());
      return scsi.error();
    }
    record.scsi = std::move(*scsi);
    void* interface = nullptr;
    const EFI_STATUS opened =
        BootServices().OpenProtocol(record.tcp_child, &TcpProtocol(), &interface, Handle(), record.device.Handle(),
                                    EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    if (EFI_ERROR(opened)) {
      Ignore(record.scsi.Uninstall());
      Ignore(record.device.Uninstall());
      return opened;
    }
    record.device_opened_child = true;
    return {};
  }

  Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override {
    // Reached through the record's TCP child, whose driver is going, or through a connection's.
    IscsiControllerRecord* record = Find(controller);
    if (record == nullptr) {
      const EFI_HANDLE nic = FindControllerOfChild(controller, TcpProtocol());
      record = nic != nullptr ? Find(nic) : nullptr;
      if (record == nullptr) return {};
    }
    if (!children.empty()) return RemoveDevice(*record);
    // A pass-through that its users keep keeps the record too. A card whose session lost the boot path to another
    // card's published none, and leaves that one established.
    const bool published = static_cast<bool>(record->scsi);
    TRY(Dismantle(*record));
    Ignore(InstallIscsiBootTable(*state));
    if (setup_forms != nullptr) setup_forms->ForgetCurrentAttempt();
    if (published) state->one_session_established = false;
    return {};
  }

  const CHAR16* ControllerName(EFI_HANDLE controller, EFI_HANDLE child) override {
    IscsiControllerRecord* record = Find(controller);
    if (record == nullptr) {
      record =
          records.FindIf([&](const IscsiControllerRecord& r) { return r.tcp_child == controller && r.ipv6 == ipv6_; });
    }
    if (record == nullptr || child == nullptr || record->device.Handle() != child || !record->session) {
      return nullptr;
    }
    FormatWide(record->name, u"iSCSI (%s, NicIndex=%d)", ipv6_ ? u"IPv6" : u"IPv4",
               uint32_t{record->session->Attempt().nic_index});
    return record->name;
  }

  bool ipv6_;
};

constinit IscsiDriver ipv4_driver(false);
constinit IscsiDriver ipv6_driver(true);
constinit Box<IscsiInitiatorName> initiator_name;
constinit InstalledProtocols initiator_name_protocol;
constinit InstalledProtocols authentication_info_protocol;

}  // namespace

IscsiDriverState& DriverState() { return *state; }

Result<void> InstallIscsiInitiator(EFI_HANDLE image, IscsiSetupForms* forms, IscsiChannels* given_channels) {
  if (LocateProtocol<EFI_ISCSI_INITIATOR_NAME_PROTOCOL>()) return EFI_ACCESS_DENIED;
  hooks.image = image;
  channels = given_channels != nullptr ? given_channels : &tcp_channels;
  Box<IscsiDriverState> driver_state = TRY(MakeBox<IscsiDriverState>(&hooks));
  TRY(CreateDefaultAttempts());
  TRY(ipv4_driver.Install(image));
  TRY(ipv6_driver.Install(image));
  initiator_name = TRY(MakeBox<IscsiInitiatorName>());
  initiator_name_protocol = TRY(InstalledProtocols::Install(image, {initiator_name->Interface()}));
  // The forms work on the driver's state, so it is there before them: they list the cards that Start notes in it.
  state = driver_state.Release();
  if (forms != nullptr) TRY(forms->Install(image));
  setup_forms = forms;
  if (!LocateProtocol<EFI_AUTHENTICATION_INFO_PROTOCOL>()) {
    authentication_info_protocol = TRY(InstalledProtocols::Install(image, {&authentication_info}));
  }
  return {};
}

Result<void> UnloadIscsiInitiator(EFI_HANDLE image) {
  // Every card is left first; one whose pass-through is still in use keeps the image, and all that it installed.
  const Vector<EFI_HANDLE> handles = TRY(ListAllHandles());
  for (IscsiDriver* driver : {&ipv4_driver, &ipv6_driver}) {
    for (const EFI_HANDLE handle : handles.View()) {
      Ignore(BootServices().DisconnectController(handle, driver->Handle(), nullptr));
    }
  }
  if (!records.empty()) return EFI_DEVICE_ERROR;
  if (setup_forms != nullptr) setup_forms->RemoveIscsiSetupForms();
  setup_forms = nullptr;
  TRY(authentication_info_protocol.Uninstall());
  TRY(UnloadDriverImage(image));
  TRY(initiator_name_protocol.Uninstall());
  initiator_name.Reset();
  if (state != nullptr) Box<IscsiDriverState>::Adopt(state).Reset();
  state = nullptr;
  tcp_channels.Reset();
  channels = &tcp_channels;
  return {};
}

}  // namespace lumvo::network::iscsi
