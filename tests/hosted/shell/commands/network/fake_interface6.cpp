// The IPv6 interface's settings and its echo replies.
#include "tests/hosted/shell/commands/network/fake_interface6.h"

#include <algorithm>

namespace lumvo::tests {
namespace {

// Answers the IPv6 settings protocol from settings held in memory and logs in sets the writes that
// it does not turn away. Manual addresses are gathered in pending_, and manual_outcome decides
// whether they settle within SetData, a second later from a timer, or not at all. Settling signals
// the registered events, after which a caller reads the interface information to learn which
// addresses it has. Echo replies get their type and header here, with the source taken from the
// child's configuration.
constexpr uint64_t kSettleDelay = Seconds(1);
constexpr uint8_t kIcmpv6 = 58;
constexpr uint8_t kEchoReply = 129;
constexpr uint8_t kReplyHopLimit = 64;

}  // namespace

// Stores each group with its high byte first, so 0x2001 becomes 0x20, 0x01. Groups left out stay
// zero at the end: Ip6({0xFE80}) is FE80::. The address has room for eight groups and the index is
// not checked.
EFI_IPv6_ADDRESS Ip6(std::initializer_list<uint16_t> groups) {
  EFI_IPv6_ADDRESS address{};
  size_t index = 0;
  for (const uint16_t group : groups) {
    address.Addr[index++] = static_cast<uint8_t>(group >> 8);
    address.Addr[index++] = static_cast<uint8_t>(group);
  }
  return address;
}

EFI_IP6_CONFIG_PROTOCOL FakeInterface6::SettingsTable() {
  return {.SetData = SetData,
          .GetData = GetData,
          .RegisterDataNotify =
              [](EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, EFI_EVENT event) {
                // Other types are accepted but not kept, since only settling manual addresses
                // signals anything.
                if (type == Ip6ConfigDataTypeManualAddress) OwnerOf(self).manual_events_.push_back(event);
                return EFI_SUCCESS;
              },
          .UnregisterDataNotify =
              [](EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE, EFI_EVENT event) {
                std::erase(OwnerOf(self).manual_events_, event);
                return EFI_SUCCESS;
              }};
}

// Closing the timer first keeps SettleManualAddresses from running on an object that is being torn
// down. The check then catches a command that ended without unregistering its event.
FakeInterface6::~FakeInterface6() {
  settle_timer_.Close();
  EXPECT_TRUE(manual_events_.empty()) << "a notification is still registered";
}

// The interface information with its arrays packed behind it, as the layer gives it.
EFI_STATUS FakeInterface6::GetData(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, size_t* size,
                                   void* data) {
  const Interface6Settings& settings = OwnerOf(self).settings;
  if (!settings.started) return EFI_NOT_STARTED;
  switch (type) {
    case Ip6ConfigDataTypeInterfaceInfo: {
      EFI_IP6_CONFIG_INTERFACE_INFO info{.IfType = 1,
                                         .HwAddressSize = 6,
                                         .HwAddress = kMac,
                                         .AddressInfoCount = static_cast<uint32_t>(settings.addresses.size()),
                                         .RouteCount = static_cast<uint32_t>(settings.routes.size())};
      std::ranges::copy(settings.name, info.Name);
      const size_t addresses_size = settings.addresses.size() * sizeof(EFI_IP6_ADDRESS_INFO);
      const size_t routes_size = settings.routes.size() * sizeof(EFI_IP6_ROUTE_TABLE);
      const size_t whole = sizeof(info) + addresses_size + routes_size;
      // The exchange leaves the whole size in *size either way, so a caller can ask with 0,
      // allocate and call again. Nothing is written to data until the size is known to suffice.
      if (std::exchange(*size, whole) < whole) return EFI_BUFFER_TOO_SMALL;
      auto* bytes = static_cast<uint8_t*>(data);
      // Both pointers lead into the caller's own buffer, addresses first and routes behind them.
      // An empty array leaves its pointer null.
      if (addresses_size != 0) info.AddressInfo = reinterpret_cast<EFI_IP6_ADDRESS_INFO*>(bytes + sizeof(info));
      if (routes_size != 0) {
        info.RouteTable = reinterpret_cast<EFI_IP6_ROUTE_TABLE*>(bytes + sizeof(info) + addresses_size);
      }
      std::memcpy(bytes, &info, sizeof(info));
      std::memcpy(bytes + sizeof(info), settings.addresses.data(), addresses_size);
      std::memcpy(bytes + sizeof(info) + addresses_size, settings.routes.data(), routes_size);
      return EFI_SUCCESS;
    }
    case Ip6ConfigDataTypeAltInterfaceId:
      // An interface without an id of its own is told apart from one whose id is all zeros.
      if (!settings.interface_id) return EFI_NOT_FOUND;
      return CopyItem(BytesOf(*settings.interface_id), size, data);
    case Ip6ConfigDataTypePolicy: return CopyItem(BytesOf(settings.policy), size, data);
    case Ip6ConfigDataTypeDupAddrDetectTransmits: return CopyItem(BytesOf(settings.dad_transmits), size, data);
    case Ip6ConfigDataTypeDnsServer:
      if (settings.dns_servers.empty()) return EFI_NOT_FOUND;
      return CopyItem(Bytes(reinterpret_cast<const uint8_t*>(settings.dns_servers.data()),
                            settings.dns_servers.size() * sizeof(EFI_IPv6_ADDRESS)),
                      size, data);
    default: return EFI_NOT_FOUND;
  }
}

EFI_STATUS FakeInterface6::SetData(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, size_t size,
                                   const void* data) {
  FakeInterface6& fake = OwnerOf(self);
  if (fake.refuse_sets) return EFI_DEVICE_ERROR;
  // Size and data must be given together or both left out: a size of 0 with a pointer is refused,
  // as is a size without one.
  if ((size == 0) != (data == nullptr)) return EFI_INVALID_PARAMETER;
  const Bytes bytes = size == 0 ? Bytes() : Bytes(static_cast<const uint8_t*>(data), size);
  // Logged before the type is looked at, so a set that is then unsupported or left pending is in
  // sets as well.
  fake.sets.emplace_back(type, ToVector(bytes));
  Interface6Settings& settings = fake.settings;
  switch (type) {
    // Unlike in the IPv4 fake, a new policy leaves the name servers alone.
    case Ip6ConfigDataTypePolicy: settings.policy = Load<EFI_IP6_CONFIG_POLICY>(bytes); return EFI_SUCCESS;
    case Ip6ConfigDataTypeDupAddrDetectTransmits: settings.dad_transmits = Load<uint32_t>(bytes); return EFI_SUCCESS;
    case Ip6ConfigDataTypeAltInterfaceId:
      settings.interface_id = Load<EFI_IP6_CONFIG_INTERFACE_ID>(bytes);
      return EFI_SUCCESS;
    case Ip6ConfigDataTypeManualAddress: return fake.SetManualAddresses(bytes);
    // Seen only in sets; the routes that GetData lists do not change.
    case Ip6ConfigDataTypeGateway: return EFI_SUCCESS;
    case Ip6ConfigDataTypeDnsServer:
      settings.dns_servers.clear();
      // Takes whole addresses only: 40 bytes give two servers and the last 8 bytes are ignored.
      for (size_t offset = 0; offset + sizeof(EFI_IPv6_ADDRESS) <= size; offset += sizeof(EFI_IPv6_ADDRESS)) {
        settings.dns_servers.push_back(Load<EFI_IPv6_ADDRESS>(bytes, offset));
      }
      return EFI_SUCCESS;
    default: return EFI_UNSUPPORTED;
  }
}

// A new set replaces what was still pending. EFI_NOT_READY tells the caller to wait for its event,
// while EFI_SUCCESS means that the event was signalled before SetData returned.
EFI_STATUS FakeInterface6::SetManualAddresses(Bytes data) {
  pending_.clear();
  for (size_t offset = 0; offset + sizeof(EFI_IP6_CONFIG_MANUAL_ADDRESS) <= data.size();
       offset += sizeof(EFI_IP6_CONFIG_MANUAL_ADDRESS)) {
    pending_.push_back(Load<EFI_IP6_CONFIG_MANUAL_ADDRESS>(data, offset));
  }
  switch (manual_outcome) {
    case ManualOutcome::kTaken: SettleManualAddresses(); return EFI_SUCCESS;
    // No timer is started, so no event comes and the caller has to give up by itself.
    case ManualOutcome::kNever: return EFI_NOT_READY;
    case ManualOutcome::kTakenLater:
    case ManualOutcome::kDuplicate:
      // Both outcomes wait alike; SettleManualAddresses tells them apart by reading manual_outcome
      // again when the timer fires.
      settle_timer_ = Must(Event::CreateTimer(TimerRelative, kSettleDelay, TPL_CALLBACK,
                                              Notify::Of<&FakeInterface6::SettleManualAddresses>(*this)));
      return EFI_NOT_READY;
  }
  return EFI_NOT_READY;
}

// As the layer does once detection has ended: an address given without a prefix gets 64, and a duplicate is dropped.
void FakeInterface6::SettleManualAddresses() {
  if (manual_outcome != ManualOutcome::kDuplicate) {
    for (const EFI_IP6_CONFIG_MANUAL_ADDRESS& address : pending_) {
      // Added to the addresses already there, without a look for an equal one.
      settings.addresses.push_back({address.Address, address.PrefixLength == 0 ? uint8_t{64} : address.PrefixLength});
    }
  }
  // Signalled for duplicates too: the event says that detection has ended, not that the address
  // was taken.
  for (const EFI_EVENT event : manual_events_) EXPECT_OK(BootServices().SignalEvent(event));
}

// Needs a child that was configured before it transmits, as configuration is read without a check
// unless the reply comes from elsewhere.
void FakeInterface6::FillReply(Delivery& delivery, Answer answer, const EFI_IP6_TRANSMIT_DATA&) {
  delivery.data[0] = kEchoReply;
  delivery.header.NextHeader = kIcmpv6;
  delivery.header.HopLimit = kReplyHopLimit;
  // The request went to the child's configured destination.
  delivery.header.SourceAddress =
      answer == Answer::kFromElsewhere ? Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 0x77}) : configuration->DestinationAddress;
}

}  // namespace lumvo::tests
