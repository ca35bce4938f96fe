// ifconfig6: lists the IPv6 settings of the interfaces, sends them back to the automatic policy, and sets one
// interface's policy, manual addresses, gateways, DNS servers, interface id and duplicate address detection, all
// through the interfaces' settings protocols, which keep what is set.
#include "base/net/address.h"
#include "base/net/interface_info.h"
#include "base/services/protocol.h"
#include "base/text/parse.h"
#include "shell/commands/network/address_wait.h"
#include "shell/commands/network/commands.h"
#include "shell/commands/network/keywords.h"
#include "shell/lib/break.h"

namespace lumvo::shell::commands::network {
namespace {

using enum CommandFlagKind;

constexpr CommandFlagEntry kFlags[] = {{u"-b"}, {u"-s", kAllValues}, {u"-l", kValue}, {u"-r", kValue}};

constexpr uint32_t kAutoBit = 0x1, kManualBit = 0x2, kHostBit = 0x4, kDadBit = 0x8, kGatewayBit = 0x10, kDnsBit = 0x20,
                   kIdBit = 0x40;
constexpr uint32_t kPolicyGroup = 0x1, kHostGroup = 0x2, kDadGroup = 0x4, kGatewayGroup = 0x8, kDnsGroup = 0x10,
                   kIdGroup = 0x20;
constexpr IfconfigKeyword kKeywords[] = {
    {u"auto", kAutoBit, kPolicyGroup}, {u"man", kManualBit, kPolicyGroup},  {u"host", kHostBit, kHostGroup},
    {u"dad", kDadBit, kDadGroup},      {u"gw", kGatewayBit, kGatewayGroup}, {u"dns", kDnsBit, kDnsGroup},
    {u"id", kIdBit, kIdGroup},
};

constexpr TerminatedText kCommandName = u"ifconfig6";

// A manual address is waited for while its duplicate address detection runs: this long, and a second more for each
// solicitation that it sends.
constexpr uint64_t kAddressWait = Seconds(5);
constexpr uint64_t kAddressWaitPerTransmit = Seconds(1);
// An address given without a prefix length is checked against the layer's own choice.
constexpr uint8_t kDefaultPrefixLength = 64;
constexpr uint8_t kNoPrefixLength = 0;

struct Interface {
  EFI_HANDLE handle;
  EFI_IP6_CONFIG_PROTOCOL* settings;
  Ip6InterfaceInfo info;
  std::optional<EFI_IP6_CONFIG_INTERFACE_ID> interface_id;
  EFI_IP6_CONFIG_POLICY policy;
  uint32_t dad_transmits;
  Vector<EFI_IPv6_ADDRESS> dns_servers;
};

// Every failure to read an item is told with its status.
EFI_STATUS ReadFailed(EFI_STATUS status) {
  Print(kIfconfig6GetDataFailed, status);
  return status;
}

Result<void> GetItem(EFI_IP6_CONFIG_PROTOCOL& settings, EFI_IP6_CONFIG_DATA_TYPE type, MutableBytes data) {
  size_t size = data.size();
  if (const EFI_STATUS status = settings.GetData(&settings, type, &size, data.data()); EFI_ERROR(status)) {
    return status;
  }
  return {};
}

EFI_STATUS SetItem(EFI_IP6_CONFIG_PROTOCOL& settings, EFI_IP6_CONFIG_DATA_TYPE type, Bytes data) {
  return settings.SetData(&settings, type, data.size(), data.empty() ? nullptr : data.data());
}

Result<Vector<EFI_IPv6_ADDRESS>> ReadDnsServers(EFI_IP6_CONFIG_PROTOCOL& settings) {
  size_t size = 0;
  const EFI_STATUS asked = settings.GetData(&settings, Ip6ConfigDataTypeDnsServer, &size, nullptr);
  if (asked == EFI_NOT_FOUND) return Vector<EFI_IPv6_ADDRESS>();
  if (asked != EFI_BUFFER_TOO_SMALL) return ReadFailed(EFI_ERROR(asked) ? asked : EFI_BAD_BUFFER_SIZE);
  auto servers = TRY(Vector<EFI_IPv6_ADDRESS>::OfSize(size / sizeof(EFI_IPv6_ADDRESS)));
  size = servers.size() * sizeof(EFI_IPv6_ADDRESS);
  if (const EFI_STATUS status = settings.GetData(&settings, Ip6ConfigDataTypeDnsServer, &size, servers.data());
      EFI_ERROR(status)) {
    return ReadFailed(status);
  }
  return servers;
}

Result<Interface> ReadInterface(EFI_HANDLE handle, EFI_IP6_CONFIG_PROTOCOL& settings, Ip6InterfaceInfo info) {
  Interface interface{handle, &settings, std::move(info), {}, Ip6ConfigPolicyManual, 0, TRY(ReadDnsServers(settings))};
  EFI_IP6_CONFIG_INTERFACE_ID id{};
  if (const auto read = GetItem(settings, Ip6ConfigDataTypeAltInterfaceId, MutableBytesOf(id))) {
    interface.interface_id = id;
  } else if (read.Status() != EFI_NOT_FOUND) {
    return ReadFailed(read.Status());
  }
  if (const auto read = GetItem(settings, Ip6ConfigDataTypePolicy, MutableBytesOf(interface.policy)); !read) {
    return ReadFailed(read.Status());
  }
  if (const auto read =
          GetItem(settings, Ip6ConfigDataTypeDupAddrDetectTransmits, MutableBytesOf(interface.dad_transmits));
      !read) {
    return ReadFailed(read.Status());
  }
  return interface;
}

// All interfaces, or the one with the name.
Result<Vector<Interface>> CollectInterfaces(std::optional<Text> name) {
  const Vector<EFI_HANDLE> handles = TRY(HandlesWith(EFI_IP6_PROTOCOL::kServiceBindingGuid));
  if (handles.empty()) return EFI_NOT_FOUND;
  Vector<Interface> interfaces;
  for (const EFI_HANDLE handle : handles) {
    auto* settings = TRY(ProtocolOn<EFI_IP6_CONFIG_PROTOCOL>(handle));
    auto info = Ip6InterfaceInfo::Read(*settings);
    if (!info) return ReadFailed(info.error());
    if (name && *name != info->Name()) continue;
    TRY(interfaces.Append(TRY(ReadInterface(handle, *settings, std::move(*info)))));
    if (name) break;
  }
  return interfaces;
}

void PrintIpv6AddressText(const EFI_IPv6_ADDRESS& address, std::optional<uint8_t> prefix_length = std::nullopt) {
  CHAR16 text[kIpv6TextSize];
  if (const auto written = FormatIpv6Text(address, text, kShellIpv6Text)) Print(u"%s", *written);
  if (prefix_length) Print(kIfconfig6Prefix, *prefix_length);
}

void PrintColonHexBytes(Bytes bytes) {
  for (size_t index = 0; index < bytes.size(); ++index) {
    if (index > 0) Print(kIfconfig6Colon);
    Print(kIfconfig6Byte, bytes[index]);
  }
  Print(kIfconfig6LineBreak);
}

void PrintInterface(const Interface& interface) {
  const EFI_IP6_CONFIG_INTERFACE_INFO& info = *interface.info;
  Print(kIfconfig6Separator);
  PrintData(kIfconfig6Name, interface.info.Name());
  Print(interface.policy == Ip6ConfigPolicyAutomatic ? kIfconfig6PolicyAutomatic : kIfconfig6PolicyManual);
  Print(kIfconfig6DadTransmits, interface.dad_transmits);
  if (interface.interface_id) {
    Print(kIfconfig6InterfaceIdLabel);
    PrintColonHexBytes(interface.interface_id->Id);
  }
  Print(kIfconfig6MacLabel);
  PrintColonHexBytes(Bytes(info.HwAddress.Addr).first(std::min<size_t>(info.HwAddressSize, sizeof(info.HwAddress))));
  Print(kIfconfig6HostLabel);
  for (const EFI_IP6_ADDRESS_INFO& address : interface.info.Addresses()) {
    PrintIpv6AddressText(address.Address, address.PrefixLength);
    Print(kIfconfig6LineBreak);
  }
  Print(kIfconfig6DnsLabel);
  for (const EFI_IPv6_ADDRESS& server : interface.dns_servers) {
    PrintIpv6AddressText(server);
    Print(kIfconfig6LineBreak);
  }
  Print(kIfconfig6RouteLabel);
  for (const EFI_IP6_ROUTE_TABLE& route : interface.info.Routes()) {
    PrintIpv6AddressText(route.Destination, route.PrefixLength);
    Print(kIfconfig6RouteArrow);
    PrintIpv6AddressText(route.Gateway);
    Print(kIfconfig6LineBreak);
  }
}

Result<void> ListInterfaces(std::span<const Interface> interfaces) {
  if (interfaces.empty()) Print(kIfconfig6InvalidName);
  for (const Interface& interface : interfaces) PrintInterface(interface);
  Print(kIfconfig6Separator);
  Print(kIfconfig6LineBreak);
  return {};
}

Result<void> SetPolicy(const Interface& interface, EFI_IP6_CONFIG_POLICY policy) {
  if (EFI_ERROR(SetItem(*interface.settings, Ip6ConfigDataTypePolicy, BytesOf(policy)))) return EFI_ACCESS_DENIED;
  return {};
}

// A named interface is made manual first, so that it configures itself anew even where it was automatic already.
Result<void> ResetInterfaces(std::span<const Interface> interfaces, std::optional<Text> name) {
  if (interfaces.empty()) Print(kIfconfig6InvalidName);
  for (const Interface& interface : interfaces) {
    if ((name && *name == interface.info.Name() && !SetPolicy(interface, Ip6ConfigPolicyManual)) ||
        !SetPolicy(interface, Ip6ConfigPolicyAutomatic)) {
      return Fail(EFI_ACCESS_DENIED, kIfconfig6AccessDenied, kCommandName);
    }
  }
  return {};
}

// The words that follow which are addresses; a prefix length is allowed and dropped.
Result<Vector<EFI_IPv6_ADDRESS>> ParseIp6AddressArguments(SettingWords& words) {
  Vector<EFI_IPv6_ADDRESS> addresses;
  for (const Text word : words.Rest()) {
    const auto prefix = ParseIpv6AddressPrefix(word);
    if (!prefix) break;
    TRY(addresses.Append(prefix->address));
  }
  if (addresses.empty()) return EFI_INVALID_PARAMETER;
  for (size_t index = 0; index < addresses.size(); ++index) Ignore(words.Next());
  return addresses;
}

// The words that follow which are addresses, with their prefix lengths; 0 where none is given.
Result<Vector<EFI_IP6_CONFIG_MANUAL_ADDRESS>> ParseHostAddresses(SettingWords& words) {
  Vector<EFI_IP6_CONFIG_MANUAL_ADDRESS> addresses;
  for (const Text word : words.Rest()) {
    const auto prefix = ParseIpv6AddressPrefix(word);
    if (!prefix) break;
    const uint8_t length = prefix->length == ParsedIpv6::kNoPrefix ? kNoPrefixLength : prefix->length;
    TRY(addresses.Append({prefix->address, false, length}));
  }
  for (size_t index = 0; index < addresses.size(); ++index) Ignore(words.Next());
  return addresses;
}

// Up to eight bytes between colons, each the low byte of its hexadecimal digits; those not given are 0.
Result<EFI_IP6_CONFIG_INTERFACE_ID> ParseInterfaceId(Text text) {
  EFI_IP6_CONFIG_INTERFACE_ID id{};
  size_t byte = 0;
  for (Text rest = text;;) {
    const size_t colon = rest.find(u':');
    if (byte == sizeof(id.Id)) return EFI_INVALID_PARAMETER;
    uint8_t value = 0;
    for (const CHAR16 c : rest.substr(0, colon)) {
      if (!IsHexDigitChar(c)) return EFI_INVALID_PARAMETER;
      value = static_cast<uint8_t>(value << 4 | HexDigitValue(c));
    }
    id.Id[byte++] = value;
    if (colon == Text::npos) return id;
    rest.remove_prefix(colon + 1);
  }
}

// Decimal digits; above what 32 bits hold is refused.
Result<uint32_t> ParseTransmits(Text text) {
  if (text.empty()) return EFI_INVALID_PARAMETER;
  uint64_t value = 0;
  for (const CHAR16 c : text) {
    if (!IsDecimalDigit(c)) return EFI_INVALID_PARAMETER;
    value = value * 10 + (c - u'0');
    if (value > UINT32_MAX) return EFI_INVALID_PARAMETER;
  }
  return static_cast<uint32_t>(value);
}

// After the wait, the interface's own list says which addresses it took.
Result<void> ReportAddressesNotTaken(EFI_IP6_CONFIG_PROTOCOL& settings,
                                     std::span<const EFI_IP6_CONFIG_MANUAL_ADDRESS> configured) {
  const auto info = Ip6InterfaceInfo::Read(settings);
  if (!info) {
    if (info.error() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
    Print(kIfconfig6GetDataFailed, info.error());
    return EFI_ACCESS_DENIED;
  }
  for (const EFI_IP6_CONFIG_MANUAL_ADDRESS& address : configured) {
    const uint8_t length = address.PrefixLength == kNoPrefixLength ? kDefaultPrefixLength : address.PrefixLength;
    const bool taken = std::ranges::any_of(info->Addresses(), [&](const EFI_IP6_ADDRESS_INFO& held) {
      return held.PrefixLength == length && BytesEqual(BytesOf(held.Address), BytesOf(address.Address));
    });
    if (taken) continue;
    Print(kIfconfig6AddressFailed);
    PrintIpv6AddressText(address.Address, length);
    Print(kIfconfig6LineBreak);
  }
  return {};
}

// What a setting line has reached: the words go on after a setting that lacked its arguments, which still counts.
class SettingWalk {
 public:
  SettingWalk(const Interface& interface, AddressWait& wait, SettingWords& words)
      : interface_(interface), settings_(*interface.settings), wait_(wait), words_(words) {}

  Result<void> Run();

 private:
  Result<void> SetAutomatic();
  Result<void> SetHosts();
  Result<void> SetAddressList(EFI_IP6_CONFIG_DATA_TYPE type, TerminatedText keyword);
  Result<void> SetInterfaceId();
  Result<void> SetTransmits();
  uint64_t AddressWaitTime() const;

  const Interface& interface_;
  EFI_IP6_CONFIG_PROTOCOL& settings_;
  AddressWait& wait_;
  SettingWords& words_;
  Result<void> outcome_;
};

Result<void> SettingWalk::Run() {
  KeywordChecker checker(kKeywords);
  while (const auto word = words_.Next()) {
    switch (checker.CheckIfconfigKeyword(*word)) {
      case KeywordCheck::kAccepted: break;
      case KeywordCheck::kDuplicate: Print(kIfconfig6Duplicate, *word); continue;
      case KeywordCheck::kConflict: Print(kIfconfig6Conflict, *word); continue;
      case KeywordCheck::kUnknown: Print(kIfconfig6Unknown, *word); continue;
    }
    if (*word == u"auto") TRY(SetAutomatic());
    if (*word == u"man") TRY(SetPolicy(interface_, Ip6ConfigPolicyManual));
    if (*word == u"host") TRY(SetHosts());
    if (*word == u"gw") TRY(SetAddressList(Ip6ConfigDataTypeGateway, u"gw"));
    if (*word == u"dns") TRY(SetAddressList(Ip6ConfigDataTypeDnsServer, u"dns"));
    if (*word == u"id") TRY(SetInterfaceId());
    if (*word == u"dad") TRY(SetTransmits());
  }
  return outcome_;
}

// The automatic policy takes its addresses itself; a manual one that follows is refused.
Result<void> SettingWalk::SetAutomatic() {
  TRY(SetPolicy(interface_, Ip6ConfigPolicyAutomatic));
  const auto next = words_.Peek();
  if (next == u"host") return Fail(EFI_INVALID_PARAMETER, kIfconfig6AutoAddress);
  if (next == u"gw") return Fail(EFI_INVALID_PARAMETER, kIfconfig6AutoGateway);
  if (next == u"dns") return Fail(EFI_INVALID_PARAMETER, kIfconfig6AutoDns);
  return {};
}

// In 64 bits, so that no count of solicitations can wrap it.
uint64_t SettingWalk::AddressWaitTime() const {
  uint32_t transmits = 0;
  Ignore(GetItem(settings_, Ip6ConfigDataTypeDupAddrDetectTransmits, MutableBytesOf(transmits)));
  return kAddressWait + uint64_t{transmits} * kAddressWaitPerTransmit;
}

Result<void> SettingWalk::SetHosts() {
  const Vector<EFI_IP6_CONFIG_MANUAL_ADDRESS> addresses = TRY(ParseHostAddresses(words_));
  if (addresses.empty()) {
    Print(kIfconfig6LackArguments, u"host");
    outcome_ = EFI_INVALID_PARAMETER;
    return {};
  }
  const EFI_STATUS status = wait_.SetAndWait(settings_, Ip6ConfigDataTypeManualAddress, BytesOf(addresses.View()),
                                             [this] { return AddressWaitTime(); });
  if (EFI_ERROR(status)) return Fail(EFI_ACCESS_DENIED, kIfconfig6ManualFailed);
  return ReportAddressesNotTaken(settings_, addresses);
}

Result<void> SettingWalk::SetAddressList(EFI_IP6_CONFIG_DATA_TYPE type, TerminatedText keyword) {
  const auto addresses = ParseIp6AddressArguments(words_);
  if (!addresses && addresses.error() == EFI_INVALID_PARAMETER) {
    Print(kIfconfig6LackArguments, keyword);
    outcome_ = EFI_INVALID_PARAMETER;
    return {};
  }
  if (!addresses) return EFI_ACCESS_DENIED;
  if (EFI_ERROR(SetItem(settings_, type, BytesOf(addresses->View())))) {
    if (type == Ip6ConfigDataTypeGateway) Print(kIfconfig6GatewayFailed);
    return EFI_ACCESS_DENIED;
  }
  return {};
}

Result<void> SettingWalk::SetInterfaceId() {
  const auto word = words_.Next();
  if (!word) return EFI_INVALID_PARAMETER;
  const EFI_IP6_CONFIG_INTERFACE_ID id = TRY(ParseInterfaceId(*word));
  if (EFI_ERROR(SetItem(settings_, Ip6ConfigDataTypeAltInterfaceId, BytesOf(id)))) return EFI_ACCESS_DENIED;
  return {};
}

Result<void> SettingWalk::SetTransmits() {
  const auto word = words_.Next();
  const auto transmits = word ? ParseTransmits(*word) : Result<uint32_t>(EFI_NOT_FOUND);
  if (!transmits) return EFI_ACCESS_DENIED;
  if (EFI_ERROR(SetItem(settings_, Ip6ConfigDataTypeDupAddrDetectTransmits, BytesOf(*transmits)))) {
    return EFI_ACCESS_DENIED;
  }
  return {};
}

Result<void> SetInterface(std::span<const Interface> interfaces, SettingWords& words) {
  if (interfaces.empty()) return Fail(EFI_INVALID_PARAMETER, kIfconfig6InvalidName);
  auto wait = AddressWait::Create();
  if (!wait) return EFI_ACCESS_DENIED;
  return SettingWalk(interfaces.front(), *wait, words).Run();
}

Result<void> Ifconfig6CommandHandler(const Invocation& call) {
  ParsedParameters parameters;
  if (!parameters.ParseCommandParameters(kFlags, call.Argv(), false)) {
    return Fail(EFI_INVALID_PARAMETER, kIfconfig6InvalidCommand, kCommandName);
  }
  SetPageBreak(true);
  const bool list = parameters.HasFlag(u"-l"), reset = parameters.HasFlag(u"-r"), set = parameters.HasFlag(u"-s");
  if (!list && !reset && !set) return Fail(EFI_INVALID_PARAMETER, kIfconfig6FlagsLack);
  if (list + reset + set > 1) return Fail(EFI_INVALID_PARAMETER, kIfconfig6FlagsConflict);

  std::optional<Text> name;
  SettingWords words;
  if (set) {
    const auto line = parameters.GetFlagValue(u"-s");
    if (!line) return Fail(EFI_INVALID_PARAMETER, kIfconfig6LackName);
    auto split = line->empty() ? Result<SettingWords>(EFI_OUT_OF_RESOURCES) : SettingWords::Split(*line);
    if (!split) return Fail(EFI_OUT_OF_RESOURCES, kNetwork6AllocationFailed, kCommandName);
    words = std::move(*split);
    name = words.Next();
    if (words.Rest().empty()) return Fail(EFI_INVALID_PARAMETER, kIfconfig6LackOption);
  } else {
    name = parameters.GetFlagValue(list ? u"-l" : u"-r");
  }

  const auto interfaces = CollectInterfaces(name);
  if (!interfaces) return Failure(SHELL_NOT_FOUND);
  if (list) return ListInterfaces(*interfaces);
  if (reset) return ResetInterfaces(*interfaces, name);
  return SetInterface(*interfaces, words);
}

}  // namespace

constinit const Command kIfconfig6Command{u"ifconfig6", Ifconfig6CommandHandler, kIfconfig6Manual, {},
                                          {},           Parsing::kNone};

}  // namespace lumvo::shell::commands::network
