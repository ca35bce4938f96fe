// ifconfig: lists the IPv4 settings of the interfaces, sends them back to DHCP, and sets one interface's policy,
// address, gateway and DNS servers, all through the interfaces' settings protocols, which keep what is set.
#include "base/net/address.h"
#include "base/net/interface_info.h"
#include "base/net/media.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "base/text/parse.h"
#include "shell/commands/network/address_wait.h"
#include "shell/commands/network/commands.h"
#include "shell/commands/network/keywords.h"
#include "shell/lib/collation.h"

namespace lumvo::shell::commands::network {
namespace {

using enum CommandFlagKind;

constexpr CommandFlagEntry kFlags[] = {{u"-l", kValue}, {u"-r", kValue}, {u"-c", kValue}, {u"-s", kAllValues}};

constexpr uint32_t kStaticBit = 0x1, kDhcpBit = 0x2, kDnsBit = 0x8;
constexpr uint32_t kPolicyGroup = 0x1, kDnsGroup = 0x4;
constexpr IfconfigKeyword kKeywords[] = {
    {u"static", kStaticBit, kPolicyGroup},
    {u"dhcp", kDhcpBit, kPolicyGroup},
    {u"dns", kDnsBit, kDnsGroup},
};

// A manual address that the interface has not taken within this is refused.
constexpr uint64_t kAddressWait = Seconds(5);

struct Interface {
  EFI_HANDLE handle;
  EFI_IP4_CONFIG2_PROTOCOL* settings;
  Ip4InterfaceInfo info;
  EFI_IP4_CONFIG2_POLICY policy;
  Vector<EFI_IPv4_ADDRESS> dns_servers;
};

Result<Vector<EFI_IPv4_ADDRESS>> ReadDnsServers(EFI_IP4_CONFIG2_PROTOCOL& settings) {
  size_t size = 0;
  const EFI_STATUS asked = settings.GetData(&settings, Ip4Config2DataTypeDnsServer, &size, nullptr);
  if (asked == EFI_NOT_FOUND) return Vector<EFI_IPv4_ADDRESS>();
  if (asked != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(asked) ? asked : EFI_BAD_BUFFER_SIZE;
  auto servers = TRY(Vector<EFI_IPv4_ADDRESS>::OfSize(size / sizeof(EFI_IPv4_ADDRESS)));
  size = servers.size() * sizeof(EFI_IPv4_ADDRESS);
  TRY(settings.GetData(&settings, Ip4Config2DataTypeDnsServer, &size, servers.data()));
  return servers;
}

Result<Interface> ReadInterface(EFI_HANDLE handle, EFI_IP4_CONFIG2_PROTOCOL& settings, Ip4InterfaceInfo info) {
  Interface interface{handle, &settings, std::move(info), Ip4Config2PolicyStatic, TRY(ReadDnsServers(settings))};
  size_t size = sizeof(interface.policy);
  TRY(settings.GetData(&settings, Ip4Config2DataTypePolicy, &size, &interface.policy));
  return interface;
}

// All interfaces, or the one with the name.
Result<Vector<Interface>> CollectInterfaces(std::optional<Text> name) {
  const Vector<EFI_HANDLE> handles = TRY(HandlesWith(EFI_IP4_PROTOCOL::kServiceBindingGuid));
  if (handles.empty()) return EFI_NOT_FOUND;
  Vector<Interface> interfaces;
  for (const EFI_HANDLE handle : handles) {
    auto* settings = TRY(ProtocolOn<EFI_IP4_CONFIG2_PROTOCOL>(handle));
    Ip4InterfaceInfo info = TRY(Ip4InterfaceInfo::Read(*settings));
    if (name && *name != info.Name()) continue;
    TRY(interfaces.Append(TRY(ReadInterface(handle, *settings, std::move(info)))));
    if (name) break;
  }
  return interfaces;
}

void PrintAddress(const EFI_IPv4_ADDRESS& address) {
  Print(kIpv4Address, address.Addr[0], address.Addr[1], address.Addr[2], address.Addr[3]);
}

TextId MediaText(EFI_HANDLE handle) {
  const Result<MediaState> media = QueryMediaState(handle);
  if (!media) return kMediaUnknownText;
  return media->IsPresent() ? kMediaPresentText : kMediaDisconnectedText;
}

EFI_IPv4_ADDRESS DefaultGateway(const Ip4InterfaceInfo& info) {
  EFI_IPv4_ADDRESS gateway{};
  for (const EFI_IP4_ROUTE_TABLE& route : info.Routes()) {
    if (Ipv4ToHost(route.SubnetAddress) == 0 && Ipv4ToHost(route.SubnetMask) == 0) gateway = route.GatewayAddress;
  }
  return gateway;
}

void PrintRoutes(const Ip4InterfaceInfo& info) {
  const auto routes = info.Routes();
  Print(kRoutesHeading, routes.size());
  for (size_t index = 0; index < routes.size(); ++index) {
    Print(kRouteEntry, index);
    const std::pair<Text, const EFI_IPv4_ADDRESS&> fields[] = {{u"Subnet ", routes[index].SubnetAddress},
                                                               {u"Netmask", routes[index].SubnetMask},
                                                               {u"Gateway", routes[index].GatewayAddress}};
    for (const auto& [label, address] : fields) {
      Print(kRouteField, label, address.Addr[0], address.Addr[1], address.Addr[2], address.Addr[3]);
    }
  }
}

void PrintInterface(const Interface& interface) {
  const EFI_IP4_CONFIG2_INTERFACE_INFO& info = *interface.info;
  Print(kSeparator);
  PrintData(kInterfaceName, interface.info.Name());
  const Result<String> media = MediaText(interface.handle).Fetch();
  Print(kMediaStateLine, media ? media->View() : TerminatedText());
  Print(interface.policy == Ip4Config2PolicyDhcp ? kPolicyDhcp : kPolicyStatic);
  Print(kMacAddressLabel);
  const size_t mac_size = std::min<size_t>(info.HwAddressSize, sizeof(info.HwAddress.Addr));
  for (size_t index = 0; index < mac_size; ++index) {
    if (index > 0) Print(kColon);
    Print(kMacAddressByte, info.HwAddress.Addr[index]);
  }
  Print(kLineBreak);
  Print(kStationLabel);
  PrintAddress(info.StationAddress);
  Print(kSubnetMaskLabel);
  PrintAddress(info.SubnetMask);
  Print(kGatewayLabel);
  PrintAddress(DefaultGateway(interface.info));
  PrintRoutes(interface.info);
  Print(kDnsLabel);
  for (const EFI_IPv4_ADDRESS& server : interface.dns_servers) {
    Print(kDnsAddress, server.Addr[0], server.Addr[1], server.Addr[2], server.Addr[3]);
    Print(kLineBreak);
  }
}

Result<void> ListInterfaces(std::span<const Interface> interfaces) {
  if (interfaces.empty()) Print(kInvalidInterfaceName);
  for (const Interface& interface : interfaces) PrintInterface(interface);
  Print(kSeparator);
  return {};
}

Result<void> SetPolicy(const Invocation& call, const Interface& interface, EFI_IP4_CONFIG2_POLICY policy) {
  EFI_IP4_CONFIG2_PROTOCOL& settings = *interface.settings;
  const EFI_STATUS status = settings.SetData(&settings, Ip4Config2DataTypePolicy, sizeof(policy), &policy);
  if (EFI_ERROR(status)) return call.Fail(EFI_ACCESS_DENIED, kAccessDenied);
  return {};
}

// A named interface is made static first, so that it asks for a new lease even where it was on DHCP already.
Result<void> RenewInterfaces(const Invocation& call, std::span<const Interface> interfaces, std::optional<Text> name) {
  if (interfaces.empty()) Print(kInvalidInterfaceName);
  for (const Interface& interface : interfaces) {
    if (name && *name == interface.info.Name()) TRY(SetPolicy(call, interface, Ip4Config2PolicyStatic));
    TRY(SetPolicy(call, interface, Ip4Config2PolicyDhcp));
  }
  return {};
}

// The mask's own subnet rules do not apply to no mask and to a host route.
bool IsUsableGateway(const EFI_IPv4_ADDRESS& gateway, const EFI_IPv4_ADDRESS& address, const EFI_IPv4_ADDRESS& mask) {
  const uint32_t host_mask = Ipv4ToHost(mask);
  if (host_mask == 0 || host_mask == kIpv4Broadcast) return true;
  return IsIpv4GatewayInSubnet(Ipv4ToHost(gateway), Ipv4ToHost(address), host_mask);
}

Result<void> SetStatic(const Invocation& call, const Interface& interface, AddressWait& wait, SettingWords& words) {
  const auto address_word = words.Next();
  const auto mask_word = words.Next();
  const auto gateway_word = words.Next();
  if (!gateway_word) return Fail(EFI_INVALID_PARAMETER, kLackConfigOption);
  const auto address = ParseIpv4AddressText(*address_word);
  if (!address) return Fail(EFI_INVALID_PARAMETER, kInvalidAddress, *address_word);
  const auto mask = ParseIpv4AddressText(*mask_word);
  if (!mask) return Fail(EFI_INVALID_PARAMETER, kInvalidAddress, *mask_word);
  const auto gateway = ParseIpv4AddressText(*gateway_word);
  if (!gateway || !IsUsableGateway(*gateway, *address, *mask)) {
    return Fail(EFI_INVALID_PARAMETER, kInvalidGateway, *gateway_word);
  }

  TRY(SetPolicy(call, interface, Ip4Config2PolicyStatic));
  EFI_IP4_CONFIG2_PROTOCOL& settings = *interface.settings;
  const EFI_IP4_CONFIG2_MANUAL_ADDRESS manual{*address, *mask};
  if (EFI_ERROR(
          wait.SetAndWait(settings, Ip4Config2DataTypeManualAddress, BytesOf(manual), [] { return kAddressWait; }))) {
    return Fail(EFI_ACCESS_DENIED, kAddressNotSet);
  }
  if (EFI_ERROR(settings.SetData(&settings, Ip4Config2DataTypeGateway, sizeof(*gateway), &*gateway))) {
    return Fail(EFI_ACCESS_DENIED, kAddressNotSet);
  }
  return {};
}

// Every word that is left is a server; none clears the list.
Result<void> SetDnsServers(const Invocation& call, const Interface& interface, SettingWords& words) {
  Vector<EFI_IPv4_ADDRESS> servers;
  for (const Text word : words.Rest()) {
    const auto server = ParseIpv4AddressText(word);
    if (!server) return Fail(EFI_INVALID_PARAMETER, kInvalidAddress, word);
    if (!servers.Append(*server)) return call.Fail(EFI_OUT_OF_RESOURCES, kAllocationFailed);
  }
  words.SkipRest();
  EFI_IP4_CONFIG2_PROTOCOL& settings = *interface.settings;
  const size_t size = servers.size() * sizeof(EFI_IPv4_ADDRESS);
  if (EFI_ERROR(
          settings.SetData(&settings, Ip4Config2DataTypeDnsServer, size, servers.empty() ? nullptr : servers.data()))) {
    return call.Fail(EFI_ACCESS_DENIED, kAccessDenied);
  }
  return {};
}

Result<void> SetInterface(const Invocation& call, std::span<const Interface> interfaces, SettingWords& words) {
  if (interfaces.empty()) return Fail(EFI_INVALID_PARAMETER, kInvalidInterfaceName);
  const Interface& interface = interfaces.front();
  auto wait = AddressWait::Create();
  if (!wait) return call.Fail(EFI_ACCESS_DENIED, kAccessDenied);
  KeywordChecker checker(kKeywords);
  while (const auto word = words.Next()) {
    switch (checker.CheckIfconfigKeyword(*word)) {
      case KeywordCheck::kAccepted: break;
      case KeywordCheck::kDuplicate: Print(kDuplicateKeyword, *word); continue;
      case KeywordCheck::kConflict: Print(kConflictingKeyword, *word); continue;
      case KeywordCheck::kUnknown:
        if (EqualsNoCase(*word, u"PERMANENT")) {
          // Settings are kept anyway; the word ends the line.
          Print(kOptionUnsupported, u"PERMANENT");
          return {};
        }
        Print(kUnknownKeyword, *word);
        continue;
    }
    if (*word == u"dhcp") TRY(SetPolicy(call, interface, Ip4Config2PolicyDhcp));
    if (*word == u"static") TRY(SetStatic(call, interface, *wait, words));
    if (*word == u"dns") TRY(SetDnsServers(call, interface, words));
  }
  return {};
}

Result<void> IfconfigCommandHandler(const Invocation& call) {
  if (call.HasFlag(u"-c")) return Fail(EFI_INVALID_PARAMETER, kOptionUnsupported, u"-c");
  const bool list = call.HasFlag(u"-l"), renew = call.HasFlag(u"-r"), set = call.HasFlag(u"-s");
  if (!list && !renew && !set) return Fail(EFI_INVALID_PARAMETER, kFlagsLack);
  if (list + renew + set > 1) return call.Fail(EFI_INVALID_PARAMETER, kParametersConflict);

  std::optional<Text> name;
  SettingWords words;
  if (set) {
    const auto line = call.GetFlagValue(u"-s");
    if (!line) return Fail(EFI_INVALID_PARAMETER, kLackInterfaceName);
    auto split = SettingWords::Split(*line);
    if (!split) return call.Fail(EFI_OUT_OF_RESOURCES, kAllocationFailed);
    words = std::move(*split);
    name = words.Next();
    if (words.Rest().empty()) return Fail(EFI_INVALID_PARAMETER, kLackConfigOption);
  } else {
    name = call.GetFlagValue(list ? u"-l" : u"-r");
  }

  const auto interfaces = CollectInterfaces(name);
  if (!interfaces) return Failure(SHELL_NOT_FOUND);
  if (list) return ListInterfaces(*interfaces);
  if (renew) return RenewInterfaces(call, *interfaces, name);
  return SetInterface(call, *interfaces, words);
}

}  // namespace

constinit const Command kIfconfigCommand{u"ifconfig", IfconfigCommandHandler, kIfconfigManual, kFlags};

}  // namespace lumvo::shell::commands::network
