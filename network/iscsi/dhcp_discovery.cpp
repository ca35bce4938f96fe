// The initiator's own DHCPv4 exchange on the card, with a callback that takes only offers whose root path names a
// usable target, and its DHCPv6 information request, whose reply names the target in its boot-file URL.
#include "network/iscsi/dhcp_discovery.h"

#include "base/containers/vector.h"
#include "base/net/controller.h"
#include "base/net/media.h"
#include "base/net/service_child.h"
#include "base/services/protocol.h"
#include "network/iscsi/root_path.h"
#include "uefi/protocol/dhcp4.h"
#include "uefi/protocol/ip4_config2.h"

namespace lumvo::network::iscsi {
namespace {

// Both discovery calls wait for a link, open a DHCP child on the card and work on a copy of the
// attempt, which replaces the caller's only after success. The copy is also the context of the
// driver's callback, which runs while the exchange is under way and makes a further copy to judge
// each packet. So there are two levels of scratch record: one guards against a refused packet, the
// other against a failed exchange. Over IPv4 the address data is read after the lease is bound,
// while over IPv6 all of it comes from the reply inside the callback.
constexpr uint8_t kOptionSubnetMask = 1;
constexpr uint8_t kOptionRouter = 3;
constexpr uint8_t kOptionDnsServers = 6;
constexpr uint8_t kOptionRootPath = 17;
constexpr uint8_t kOptionServerIdentifier = 54;
constexpr uint8_t kOptionParameterRequestList = 55;

// DHCPv6 codes are 16 bits wide and big-endian on the wire; these are in host order and are
// swapped at each use.
constexpr uint16_t kOption6RequestedOptions = 6;
constexpr uint16_t kOption6DnsServers = 23;
constexpr uint16_t kOption6BootFileUrl = 59;
constexpr uint16_t kOption6BootFileParameters = 60;
constexpr size_t kIpv6AddressSize = 16;
// With no address yet, the layer may still be testing the one that it chose.
constexpr uint64_t kIpv6AddressWait = 10 * 10'000'000ull;

// The options of a packet as the DHCP driver parses them; they point into the packet.
Result<Vector<EFI_DHCP4_PACKET_OPTION*>> ParseOptions(EFI_DHCP4_PROTOCOL& dhcp, EFI_DHCP4_PACKET& packet) {
  uint32_t count = 0;
  // The first pass has no list and only learns the count, so "buffer too small" is the normal
  // answer; success fits a packet without options.
  const EFI_STATUS sized = dhcp.Parse(&dhcp, &packet, &count, nullptr);
  if (sized != EFI_BUFFER_TOO_SMALL && sized != EFI_SUCCESS) return EFI_DEVICE_ERROR;
  Vector<EFI_DHCP4_PACKET_OPTION*> options = TRY(Vector<EFI_DHCP4_PACKET_OPTION*>::OfSize(count));
  if (count != 0 && EFI_ERROR(dhcp.Parse(&dhcp, &packet, &count, options.data()))) return EFI_DEVICE_ERROR;
  // The second pass may have changed the count, and the vector must not show more entries than
  // were filled.
  options.Truncate(count);
  return options;
}

const EFI_DHCP4_PACKET_OPTION* FindOption(std::span<EFI_DHCP4_PACKET_OPTION* const> options, uint8_t code) {
  for (const EFI_DHCP4_PACKET_OPTION* option : options) {
    if (option != nullptr && option->OpCode == code) return option;
  }
  return nullptr;
}

std::string_view OptionText(const EFI_DHCP4_PACKET_OPTION& option) {
  // The text has no terminator and lives only as long as the packet.
  return {reinterpret_cast<const char*>(option.Data), option.Length};
}

// An offer is taken when its root path is; the one selected fills the attempt that the exchange works on.
EFI_STATUS ParseDhcp4RootPath(EFI_DHCP4_PROTOCOL* self, void* context, EFI_DHCP4_STATE, EFI_DHCP4_EVENT event,
                              EFI_DHCP4_PACKET* packet, EFI_DHCP4_PACKET**) {
  // Success for the other events lets the exchange run on; only the two offer events are judged.
  if ((event != Dhcp4RcvdOffer && event != Dhcp4SelectOffer) || packet == nullptr) return EFI_SUCCESS;
  const Result<Vector<EFI_DHCP4_PACKET_OPTION*>> options = ParseOptions(*self, *packet);
  if (!options) return EFI_NOT_READY;
  const EFI_DHCP4_PACKET_OPTION* root_path = FindOption(options->View(), kOptionRootPath);
  if (root_path == nullptr) return EFI_NOT_READY;
  auto& attempt = *static_cast<IscsiAttemptRecord*>(context);
  // Each offer is tried on a copy, so one that is refused, or received but not selected, leaves
  // nothing in the attempt.
  IscsiAttemptRecord offered = attempt;
  const Result<void> taken = ApplyIscsiRootPath(OptionText(*root_path), RootPathKind::kDhcp4RootPath, offered);
  if (!taken) return taken.Status();
  if (event == Dhcp4SelectOffer) attempt = offered;
  return EFI_SUCCESS;
}

// The IPv4 layer must not run a DHCP exchange of its own beside this one.
Result<void> MakePolicyStatic(EFI_HANDLE controller) {
  const Result<EFI_IP4_CONFIG2_PROTOCOL*> config = ProtocolOn<EFI_IP4_CONFIG2_PROTOCOL>(controller);
  // A card without this protocol has no policy to change, which is no error.
  if (!config) return {};
  EFI_IP4_CONFIG2_POLICY policy = Ip4Config2PolicyStatic;
  size_t size = sizeof(policy);
  TRY((*config)->GetData(*config, Ip4Config2DataTypePolicy, &size, &policy));
  // The policy is written only when it differs.
  if (policy == Ip4Config2PolicyStatic) return {};
  policy = Ip4Config2PolicyStatic;
  return (*config)->SetData(*config, Ip4Config2DataTypePolicy, sizeof(policy), &policy);
}

Result<void> TakeLease(EFI_DHCP4_PROTOCOL& dhcp, IscsiAttemptRecord& attempt) {
  // The parameter request list, with the root path when the target comes from DHCP too.
  struct [[gnu::packed]] {
    uint8_t code = kOptionParameterRequestList;
    uint8_t length;
    uint8_t data[4] = {kOptionSubnetMask, kOptionRouter, kOptionDnsServers, kOptionRootPath};
  } request;
  // The root path stands last in the list, so a length of 3 drops it and leaves mask, router and
  // name servers.
  request.length = attempt.target_info_from_dhcp ? 4 : 3;
  auto* option = reinterpret_cast<EFI_DHCP4_PACKET_OPTION*>(&request);
  // Zero counts and null timeouts select the driver's defaults. Without a callback, an attempt
  // that names its own target puts no condition on the offers.
  const EFI_DHCP4_CONFIG_DATA config{.DiscoverTryCount = 0,
                                     .DiscoverTimeout = nullptr,
                                     .RequestTryCount = 0,
                                     .RequestTimeout = nullptr,
                                     .ClientAddress = {},
                                     .Dhcp4Callback = attempt.target_info_from_dhcp ? ParseDhcp4RootPath : nullptr,
                                     .CallbackContext = &attempt,
                                     .OptionCount = 1,
                                     .OptionList = &option};
  TRY(dhcp.Configure(&dhcp, &config));
  // With no completion event, Start returns only when the exchange is over, so the mode data below
  // is final.
  TRY(dhcp.Start(&dhcp, nullptr));

  EFI_DHCP4_MODE_DATA mode{};
  TRY(dhcp.GetModeData(&dhcp, &mode));
  if (mode.State != Dhcp4Bound || mode.ReplyPacket == nullptr) return EFI_NO_MAPPING;
  // The address fields have room for IPv6. Clearing them first keeps the bytes behind the four of
  // an IPv4 address from holding an older value.
  MemoryZero(MutableBytesOf(attempt.local_address));
  MemoryMove(MutableBytesOf(attempt.local_address).first(4), BytesOf(mode.ClientAddress));
  MemoryMove(MutableBytesOf(attempt.subnet_mask), BytesOf(mode.SubnetMask));
  MemoryZero(MutableBytesOf(attempt.gateway));
  MemoryMove(MutableBytesOf(attempt.gateway).first(4), BytesOf(mode.RouterAddress));

  const Vector<EFI_DHCP4_PACKET_OPTION*> options = TRY(ParseOptions(dhcp, *mode.ReplyPacket));
  // Without this option the attempt's name servers stay as they were.
  if (const EFI_DHCP4_PACKET_OPTION* dns = FindOption(options.View(), kOptionDnsServers)) {
    if (dns->Length == 0 || dns->Length % 4 != 0) return EFI_INVALID_PARAMETER;
    MemoryZero(MutableBytesOf(attempt.primary_dns));
    MemoryZero(MutableBytesOf(attempt.secondary_dns));
    MemoryMove(MutableBytesOf(attempt.primary_dns).first(4), BytesAt(dns->Data, 4));
    // A length of 4 gives one server and leaves the second zero; a length of 12 gives the first
    // two, and the third is ignored.
    if (dns->Length > 4) MemoryMove(MutableBytesOf(attempt.secondary_dns).first(4), BytesAt(dns->Data + 4, 4));
  }
  if (const EFI_DHCP4_PACKET_OPTION* server = FindOption(options.View(), kOptionServerIdentifier)) {
    if (server->Length != 4) return EFI_INVALID_PARAMETER;
    MemoryZero(MutableBytesOf(attempt.dhcp_server));
    MemoryMove(MutableBytesOf(attempt.dhcp_server).first(4), BytesAt(server->Data, 4));
  }
  return {};
}

// The options of a DHCPv6 packet as the DHCP driver parses them; they point into the packet.
Result<Vector<EFI_DHCP6_PACKET_OPTION*>> ParseOptions(EFI_DHCP6_PROTOCOL& dhcp, EFI_DHCP6_PACKET& packet) {
  uint32_t count = 0;
  const EFI_STATUS sized = dhcp.Parse(&dhcp, &packet, &count, nullptr);
  if (sized != EFI_BUFFER_TOO_SMALL && sized != EFI_SUCCESS) return EFI_DEVICE_ERROR;
  Vector<EFI_DHCP6_PACKET_OPTION*> options = TRY(Vector<EFI_DHCP6_PACKET_OPTION*>::OfSize(count));
  if (count != 0 && EFI_ERROR(dhcp.Parse(&dhcp, &packet, &count, options.data()))) return EFI_DEVICE_ERROR;
  options.Truncate(count);
  return options;
}

Result<void> TakeInformation(std::span<EFI_DHCP6_PACKET_OPTION* const> options, IscsiAttemptRecord& attempt) {
  // Kept until the loop ends, so the options may come in any order; a repeated URL option replaces
  // the earlier one.
  std::optional<std::string_view> url;
  for (const EFI_DHCP6_PACKET_OPTION* option : options) {
    if (option == nullptr) continue;
    // The wire bytes 00 10 read as 0x1000 on a little-endian machine, and the swap makes them 16.
    const uint16_t length = std::byteswap(option->OpLen);
    const Bytes data = BytesAt(option->Data, length);
    switch (std::byteswap(option->OpCode)) {
      case kOption6DnsServers:
        if (length == 0 || length % kIpv6AddressSize != 0) return EFI_UNSUPPORTED;
        MemoryMove(MutableBytesOf(attempt.primary_dns), data.first(kIpv6AddressSize));
        // Cleared even when only one server is given, so that an old second one does not survive;
        // with 48 bytes the third is ignored.
        MemoryZero(MutableBytesOf(attempt.secondary_dns));
        if (length > kIpv6AddressSize) {
          MemoryMove(MutableBytesOf(attempt.secondary_dns), data.subspan(kIpv6AddressSize, kIpv6AddressSize));
        }
        break;
      case kOption6BootFileParameters:
        // The first parameter, a length of 16 and an address, names the server.
        if (length < 2 + kIpv6AddressSize || data[0] != 0 || data[1] != kIpv6AddressSize) return EFI_UNSUPPORTED;
        // Skips the two length bytes; with the address behind them the option holds at least 18
        // bytes.
        MemoryMove(MutableBytesOf(attempt.dhcp_server), data.subspan(2, kIpv6AddressSize));
        break;
      case kOption6BootFileUrl: url = std::string_view(reinterpret_cast<const char*>(data.data()), data.size()); break;
      default: break;
    }
  }
  // A reply without a URL is refused even if its other options were good.
  if (!url) return EFI_UNSUPPORTED;
  return ApplyIscsiRootPath(*url, RootPathKind::kDhcp6BootUrl, attempt);
}

}  // namespace

EFI_STATUS ParseDhcp6BootUrl(EFI_DHCP6_PROTOCOL* self, void* context, EFI_DHCP6_PACKET* packet) {
  if (self == nullptr || context == nullptr || packet == nullptr) return EFI_INVALID_PARAMETER;
  const Result<Vector<EFI_DHCP6_PACKET_OPTION*>> options = ParseOptions(*self, *packet);
  if (!options) return EFI_NOT_READY;
  auto& attempt = *static_cast<IscsiAttemptRecord*>(context);
  // Name servers are written before the URL is judged, so a refused reply could otherwise leave
  // half its values behind.
  IscsiAttemptRecord replied = attempt;
  const Result<void> taken = TakeInformation(options->View(), replied);
  if (!taken) return taken.Status();
  attempt = replied;
  return EFI_SUCCESS;
}

Result<void> DiscoverIscsiByDhcp6(EFI_HANDLE image, EFI_HANDLE controller, IscsiAttemptRecord& attempt) {
  // If the state of the link cannot be found out, it counts as present and the exchange decides.
  const MediaState media = WaitForMediaState(controller, kMediaWait).value_or(kMediaPresent);
  if (!media.IsPresent()) {
    PrintConnectionLostMessage();
    return EFI_NO_MEDIA;
  }
  // Comes after the link check, so a card without a link fails even when there is nothing to ask.
  if (!attempt.target_info_from_dhcp) return {};
  auto dhcp = TRY(ServiceChild<EFI_DHCP6_PROTOCOL>::Create(controller, image));
  IscsiAttemptRecord learned = attempt;
  struct [[gnu::packed]] {
    uint16_t code = std::byteswap(kOption6RequestedOptions);
    // Three codes of two bytes each.
    uint16_t length = std::byteswap(uint16_t{6});
    uint16_t codes[3] = {std::byteswap(kOption6DnsServers), std::byteswap(kOption6BootFileUrl),
                         std::byteswap(kOption6BootFileParameters)};
  } request;
  EFI_DHCP6_RETRANSMISSION retransmission{.Irt = 4, .Mrc = 1, .Mrt = 10, .Mrd = 30};
  // The null event makes the request block until a reply is taken or the retransmission limits are
  // reached, so the locals that it points to outlive it.
  const auto ask = [&] {
    return Result<void>(dhcp->InfoRequest(dhcp.Get(), true, reinterpret_cast<EFI_DHCP6_PACKET_OPTION*>(&request), 0,
                                          nullptr, &retransmission, nullptr, ParseDhcp6BootUrl, &learned));
  };
  Result<void> outcome = ask();
  if (outcome.Status() == EFI_NO_MAPPING) {
    // The wait is in units of 100 ns and Stall takes microseconds: 100,000,000 / 10 is 10,000,000,
    // or ten seconds.
    Ignore(BootServices().Stall(kIpv6AddressWait / 10));
    outcome = ask();
  }
  // Runs after success and failure alike, before the child goes out of scope.
  Ignore(dhcp->Stop(dhcp.Get()));
  if (outcome) attempt = learned;
  return outcome;
}

Result<void> DiscoverIscsiByDhcp4(EFI_HANDLE image, EFI_HANDLE controller, IscsiAttemptRecord& attempt) {
  const MediaState media = WaitForMediaState(controller, kMediaWait).value_or(kMediaPresent);
  if (!media.IsPresent()) {
    PrintConnectionLostMessage();
    return EFI_NO_MEDIA;
  }
  // Done before the DHCP child exists, so that the two exchanges do not overlap.
  TRY(MakePolicyStatic(controller));
  auto dhcp = TRY(ServiceChild<EFI_DHCP4_PROTOCOL>::Create(controller, image));
  IscsiAttemptRecord learned = attempt;
  // Not wrapped in TRY, because the two calls below must run after a failure too.
  const Result<void> outcome = TakeLease(*dhcp, learned);
  Ignore(dhcp->Stop(dhcp.Get()));
  // A null configuration resets the instance, whose settings name the callback and a record local
  // to this call.
  Ignore(dhcp->Configure(dhcp.Get(), nullptr));
  if (outcome) attempt = learned;
  return outcome;
}

}  // namespace lumvo::network::iscsi
