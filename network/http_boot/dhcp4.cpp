// HTTP boot's own DHCPv4 exchange: it asks as an HTTP client of architecture 16, lets every offer wait until the
// try's time is up, and then picks one itself.
#include "base/formats/smbios.h"
#include "base/net/address.h"
#include "base/net/dhcp_message.h"
#include "base/print/format.h"
#include "network/http_boot/client_class.h"
#include "network/http_boot/console.h"
#include "network/http_boot/controller.h"
#include "uefi/industry/smbios.h"

namespace lumvo::network::http_boot {
namespace {

constexpr uint8_t kParameterRequests[] = {1,  2,  3,  4,  5,  6,  12, 13, 15, 17, 18, 22, 23, 28,
                                          40, 41, 42, 43, 50, 51, 54, 58, 59, 60, 66, 67, 97};
constexpr uint8_t kOptionClientNetworkInterface = 94, kOptionClientArchitecture = 93, kOptionClientGuid = 97;
constexpr uint8_t kSystemInformation = 1;
constexpr size_t kSystemUuidOffset = 8, kSmallestSystemRecordWithUuid = 25;
constexpr uint32_t kDiscoverTimeouts[] = {4, 8, 16, 32};
constexpr uint16_t kLargestMessage = 1472;

// The system's UUID from the first type 1 record of SMBIOS, or zeros.
std::array<uint8_t, sizeof(EFI_GUID)> SystemUuid() {
  std::array<uint8_t, sizeof(EFI_GUID)> uuid{};
  Bytes table;
  if (const auto three = FindConfigurationTable(SMBIOS3_TABLE_GUID)) {
    const auto* entry = static_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT*>(*three);
    table = BytesAt(PointerAt<void>(entry->TableAddress), entry->TableMaximumSize);
  } else if (const auto two = FindConfigurationTable(SMBIOS_TABLE_GUID)) {
    const auto* entry = static_cast<const SMBIOS_TABLE_ENTRY_POINT*>(*two);
    table = BytesAt(PointerAt<void>(entry->TableAddress), entry->TableLength);
  }
  while (!table.empty()) {
    const auto record = FirstSmbiosRecord(table);
    if (!record) break;
    if ((*record)[0] == kSystemInformation) {
      if ((*record)[1] >= kSmallestSystemRecordWithUuid)
        std::copy_n(record->begin() + kSystemUuidOffset, uuid.size(), uuid.begin());
      break;
    }
    table = table.subspan(record->size());
  }
  return uuid;
}

struct RequestOptions {
  Buffer bytes;
  std::array<EFI_DHCP4_PACKET_OPTION*, 5> list;
};

// Parameter requests, the client's id, its interface, its architecture and its class.
Result<RequestOptions> BuildDhcp4Options() {
  const auto class_identifier = HttpClientClassIdentifier();
  const auto uuid = SystemUuid();
  const uint8_t client_guid[] = {0};
  BufferBuilder builder;
  std::array<size_t, 5> offsets{};
  size_t index = 0;
  const auto option = [&](uint8_t code, std::initializer_list<Bytes> parts) {
    size_t length = 0;
    for (const Bytes part : parts) length += part.size();
    offsets[index++] = builder.Position();
    builder.Write(code).Write(static_cast<uint8_t>(length));
    for (const Bytes part : parts) builder.WriteBytes(part);
  };
  option(kDhcp4OptionParameterRequestList, {kParameterRequests});
  option(kOptionClientGuid, {client_guid, uuid});
  option(kOptionClientNetworkInterface, {kClientInterface});
  option(kOptionClientArchitecture, {kClientArchitecture});
  option(kDhcp4OptionClassIdentifier, {BytesAt(class_identifier.data(), class_identifier.size())});
  RequestOptions options;
  options.bytes = TRY(builder.Finish());
  for (size_t at = 0; at < offsets.size(); ++at)
    options.list[at] = reinterpret_cast<EFI_DHCP4_PACKET_OPTION*>(options.bytes.data() + offsets[at]);
  return options;
}

EFI_STATUS OnHttpBootDhcp4Packet(EFI_DHCP4_PROTOCOL* /*self*/, void* context, EFI_DHCP4_STATE /*state*/,
                                 EFI_DHCP4_EVENT event, EFI_DHCP4_PACKET* packet, EFI_DHCP4_PACKET** new_packet) {
  return static_cast<HttpBootPrivate*>(context)->OnDhcp4Packet(event, packet, new_packet);
}

// The message of a packet record whose length lies within its room.
std::optional<Bytes> MessageOf(const EFI_DHCP4_PACKET& packet) {
  if (packet.Length > packet.Size || packet.Length < Dhcp4Message::kMinimumSize) return std::nullopt;
  return BytesAt(&packet.Dhcp4, packet.Length);
}

// Option 57 of a message the client sends says what it takes: no more than one frame.
void LimitMessageSize(EFI_DHCP4_PACKET& packet) {
  const auto message = MessageOf(packet);
  if (!message) return;
  ByteReader reader(*message);
  const auto parsed = Dhcp4Message::Parse(reader);
  if (!parsed) return;
  const auto found = FindDhcp4Option(*parsed, kDhcp4OptionMaximumMessageSize);
  if (!found || !*found || (*found)->Data().size() != sizeof(uint16_t)) return;
  auto* data = const_cast<uint8_t*>((*found)->Data().data());
  data[0] = kLargestMessage >> 8;
  data[1] = kLargestMessage & 0xFF;
}

}  // namespace

EFI_STATUS HttpBootPrivate::OnDhcp4Packet(EFI_DHCP4_EVENT event, EFI_DHCP4_PACKET* packet,
                                          EFI_DHCP4_PACKET** new_packet) {
  if (event < Dhcp4SendDiscover || event > Dhcp4RcvdAck || packet == nullptr || !session_) return EFI_SUCCESS;
  if (event == Dhcp4SendDiscover || event == Dhcp4SendRequest) LimitMessageSize(*packet);
  HttpBootSession& session = *session_;
  if (event != Dhcp4SelectOffer) {
    const bool received = event == Dhcp4RcvdOffer || event == Dhcp4RcvdAck;
    const EFI_STATUS told = session.TellDhcpProgress(HttpBootDhcp4, received, packet->Length, &packet->Dhcp4);
    if (EFI_ERROR(told)) return told;
  }
  if (event == Dhcp4RcvdOffer) return session.CollectDhcpOffer(MessageOf(*packet), ReadDhcp4Offer);
  if (event != Dhcp4SelectOffer) return EFI_SUCCESS;
  Offer* chosen = session.ChooseDhcpOffer();
  if (chosen == nullptr) return EFI_ABORTED;
  if (new_packet != nullptr) *new_packet = reinterpret_cast<EFI_DHCP4_PACKET*>(chosen->packet.data());
  return EFI_SUCCESS;
}

Result<void> HttpBootPrivate::RunHttpBootDhcp4() {
  HttpBootSession& session = *session_;
  EFI_IP4_CONFIG2_POLICY policy{};
  size_t size = sizeof(policy);
  TRY(ip4_config_->GetData(ip4_config_, Ip4Config2DataTypePolicy, &size, &policy));
  if (policy != Ip4Config2PolicyStatic) {
    policy = Ip4Config2PolicyStatic;
    TRY(ip4_config_->SetData(ip4_config_, Ip4Config2DataTypePolicy, sizeof(policy), &policy));
  }
  RequestOptions options = TRY(BuildDhcp4Options());
  uint32_t timeouts[std::size(kDiscoverTimeouts)];
  std::ranges::copy(kDiscoverTimeouts, timeouts);
  const EFI_DHCP4_CONFIG_DATA configuration{.DiscoverTryCount = std::size(timeouts),
                                            .DiscoverTimeout = timeouts,
                                            .Dhcp4Callback = OnHttpBootDhcp4Packet,
                                            .CallbackContext = this,
                                            .OptionCount = options.list.size(),
                                            .OptionList = options.list.data()};
  EFI_DHCP4_PROTOCOL& dhcp = *dhcp4_;
  const auto fail = [&](EFI_STATUS status) -> Result<void> {
    Ignore(dhcp.Stop(&dhcp));
    Ignore(dhcp.Configure(&dhcp, nullptr));
    return status;
  };
  if (const EFI_STATUS status = dhcp.Configure(&dhcp, &configuration); EFI_ERROR(status)) return fail(status);
  session.offers.Clear();
  if (const EFI_STATUS status = dhcp.Start(&dhcp, nullptr); EFI_ERROR(status)) return fail(status);
  EFI_DHCP4_MODE_DATA mode{};
  if (const EFI_STATUS status = dhcp.GetModeData(&dhcp, &mode); EFI_ERROR(status)) return fail(status);
  session.station = {};
  std::copy_n(mode.ClientAddress.Addr, sizeof(mode.ClientAddress), session.station.Addr);
  session.subnet_mask = mode.SubnetMask;
  std::copy_n(mode.RouterAddress.Addr, sizeof(mode.RouterAddress), session.gateway.Addr);
  if (Ipv4ToHost(mode.RouterAddress) != 0) {
    if (const EFI_STATUS status = ip4_config_->SetData(ip4_config_, Ip4Config2DataTypeGateway,
                                                       sizeof(mode.RouterAddress), &mode.RouterAddress);
        EFI_ERROR(status))
      return fail(status);
  }
  const uint8_t* address = mode.ClientAddress.Addr;
  const FixedText<16> station(u"%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
  Say(kStationIpv4, station.View());
  const EFI_DHCP4_CONFIG_DATA cleared{};
  Ignore(dhcp.Configure(&dhcp, &cleared));
  return {};
}

}  // namespace lumvo::network::http_boot
