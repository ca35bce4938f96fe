// Drives the core's transport drivers on the first interface that has them, and prints what it sees:
//   probe.efi dhcp                  DHCP as network boot runs it: every offer waits, the last one with an address wins
//   probe.efi dns NAME              the addresses of a name, from the interface's servers
//   probe.efi udp ADDRESS PORT TEXT the text to a peer, and the first datagram that comes back
//   probe.efi group ADDRESS         joins a multicast group through a UDP child, waits a second, and leaves it
//   probe.efi children N            N configured IPv4 children with a receive posted each, and the boot-services
//                                   data pages in use before, with them and after they are gone
//   probe.efi children6 N           the same with IPv6 children
//   probe.efi dhcp6                 stateful DHCPv6 as network boot runs it, once the link-local address is usable
//   probe.efi info6                 an information request for the DNS servers
//   probe.efi dns6 NAME SERVER      the IPv6 addresses of a name, from the given server
//   probe.efi udp6 ADDRESS PORT TEXT the text to a peer over IPv6, and the first datagram that comes back
#include "base/net/address.h"
#include "base/net/controller.h"
#include "base/net/ip_headers.h"
#include "base/print/console.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "base/text/parse.h"
#include "tests/images/arguments.h"
#include "uefi/protocol/dhcp4.h"
#include "uefi/protocol/dhcp6.h"
#include "uefi/protocol/dns4.h"
#include "uefi/protocol/dns6.h"
#include "uefi/protocol/ip4.h"
#include "uefi/protocol/ip6.h"
#include "uefi/protocol/service_binding.h"
#include "uefi/protocol/udp4.h"
#include "uefi/protocol/udp6.h"

namespace lumvo {
namespace {

constexpr uint64_t kPatience = 10;  // Seconds.
constexpr uint8_t kServerIdentifier = 54, kEnd = 255, kPad = 0;
constexpr size_t kOptionsOffset = 240;
constexpr uint16_t kGroupPort = 5000;
constexpr size_t kMicrosecondsApart = 1'000'000;

void PrintAddress(const CHAR16* label, const EFI_IPv4_ADDRESS& address) {
  PrintToConsole(u"%s %d.%d.%d.%d\r\n", label, address.Addr[0], address.Addr[1], address.Addr[2], address.Addr[3]);
}

void PrintAddress(const CHAR16* label, const EFI_IPv6_ADDRESS& address) {
  CHAR16 text[kIpv6TextSize];
  if (FormatIpv6Text(address, text)) PrintToConsole(u"%s %s\r\n", label, text);
}

// A child of the first interface's service binding, removed again when the probe is done with it, so that a probe
// run leaves the pool as it found it.
template <class Protocol>
class Child {
 public:
  static Result<Child> Make() {
    const auto handles = TRY(HandlesWith(Protocol::kServiceBindingGuid));
    if (handles.empty()) return EFI_NOT_FOUND;
    Child child;
    child.controller_ = handles[0];
    child.handle_ = TRY(CreateChildViaServiceBinding(child.controller_, Protocol::kServiceBindingGuid));
    child.protocol_ = TRY(ProtocolOn<Protocol>(child.handle_));
    return child;
  }

  Child(Child&& other) noexcept
      : controller_(other.controller_),
        handle_(std::exchange(other.handle_, nullptr)),
        protocol_(std::exchange(other.protocol_, nullptr)) {}
  Child& operator=(Child&&) = delete;
  ~Child() {
    if (handle_ != nullptr) Ignore(DestroyChildViaServiceBinding(controller_, Protocol::kServiceBindingGuid, handle_));
  }

  Protocol& operator*() const { return *protocol_; }

 private:
  Child() = default;

  EFI_HANDLE controller_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  Protocol* protocol_ = nullptr;
};

EFI_IPv4_ADDRESS ServerOf(const EFI_DHCP4_PACKET& packet) {
  const auto* options = reinterpret_cast<const uint8_t*>(&packet.Dhcp4) + kOptionsOffset;
  for (size_t at = 0; kOptionsOffset + at + 1 < packet.Length;) {
    if (options[at] == kPad) {
      ++at;
      continue;
    }
    if (options[at] == kEnd) break;
    if (options[at] == kServerIdentifier && options[at + 1] == 4 && kOptionsOffset + at + 6 <= packet.Length)
      return {{options[at + 2], options[at + 3], options[at + 4], options[at + 5]}};
    at += 2 + size_t{options[at + 1]};
  }
  return {};
}

// Keeps its own copy of the last offer that gives an address, and hands that back when asked to choose.
struct Chooser {
  Buffer chosen;

  static EFI_STATUS Callback(EFI_DHCP4_PROTOCOL*, void* context, EFI_DHCP4_STATE, EFI_DHCP4_EVENT event,
                             EFI_DHCP4_PACKET* packet, EFI_DHCP4_PACKET** new_packet) {
    auto& self = *static_cast<Chooser*>(context);
    PrintToConsole(u"event %d\r\n", static_cast<int>(event));
    if (event == Dhcp4RcvdOffer) {
      PrintAddress(u"offer from", ServerOf(*packet));
      PrintAddress(u"offered", packet->Dhcp4.Header.YourAddr);
      if (Ipv4ToHost(packet->Dhcp4.Header.YourAddr) != 0) {
        if (auto copy = Buffer::CopyOf(BytesAt(packet, offsetof(EFI_DHCP4_PACKET, Dhcp4) + packet->Length)))
          self.chosen = std::move(*copy);
      }
      return EFI_NOT_READY;
    }
    if (event == Dhcp4SelectOffer) {
      if (self.chosen.empty()) return EFI_ABORTED;
      *new_packet = reinterpret_cast<EFI_DHCP4_PACKET*>(self.chosen.data());
      PrintAddress(u"choosing", ServerOf(**new_packet));
    }
    return EFI_SUCCESS;
  }
};

Result<void> RunDhcp() {
  const auto child = TRY(Child<EFI_DHCP4_PROTOCOL>::Make());
  EFI_DHCP4_PROTOCOL& dhcp = *child;
  Chooser chooser;
  uint32_t timeouts[] = {4};
  const EFI_DHCP4_CONFIG_DATA config{.DiscoverTryCount = 1,
                                     .DiscoverTimeout = timeouts,
                                     .Dhcp4Callback = &Chooser::Callback,
                                     .CallbackContext = &chooser};
  TRY(dhcp.Configure(&dhcp, &config));
  TRY(dhcp.Start(&dhcp, nullptr));
  EFI_DHCP4_MODE_DATA mode{};
  TRY(dhcp.GetModeData(&dhcp, &mode));
  PrintAddress(u"bound to", mode.ClientAddress);
  PrintAddress(u"server", mode.ServerAddress);
  PrintAddress(u"router", mode.RouterAddress);
  const EFI_DHCP4_CONFIG_DATA zeros{};
  TRY(dhcp.Configure(&dhcp, &zeros));
  TRY(dhcp.GetModeData(&dhcp, &mode));
  PrintToConsole(u"still bound: %s\r\n", mode.State == Dhcp4Bound ? u"yes" : u"no");
  return {};
}

Result<void> RunDns(Text name) {
  const auto child = TRY(Child<EFI_DNS4_PROTOCOL>::Make());
  EFI_DNS4_PROTOCOL& dns = *child;
  const EFI_DNS4_CONFIG_DATA config{.UseDefaultSetting = true, .Protocol = 17};
  const EFI_STATUS configured = dns.Configure(&dns, &config);
  if (EFI_ERROR(configured) && configured != EFI_NO_MAPPING) return configured;
  Vector<CHAR16> text = TRY(Vector<CHAR16>::CopyOf(name));
  TRY(text.Append(0));
  const Event done = TRY(Event::Create());
  EFI_DNS4_COMPLETION_TOKEN token{.Event = done.Get()};
  TRY(dns.HostNameToIp(&dns, text.data(), &token));
  TRY(WaitForAny({done.Get()}));
  TRY(token.Status);
  for (const EFI_IPv4_ADDRESS& address : std::span(token.RspData.H2AData->IpList, token.RspData.H2AData->IpCount))
    PrintAddress(u"address", address);
  PoolRelease(token.RspData.H2AData->IpList);
  PoolRelease(token.RspData.H2AData);
  return {};
}

// The link-local address becomes usable once duplicate address detection has passed it: until then the client
// answers EFI_NO_MAPPING, and the probe asks again, a bounded number of times.
template <class Call>
EFI_STATUS WhenMapped(Call call) {
  EFI_STATUS status = EFI_NO_MAPPING;
  for (uint64_t tries = 0; tries < kPatience * 2 && status == EFI_NO_MAPPING; ++tries) {
    status = call();
    if (status == EFI_NO_MAPPING) Ignore(BootServices().Stall(kMicrosecondsApart / 2));
  }
  return status;
}

// The text with a line end to the child's remote peer, and the first datagram that comes back, for either version.
template <class Protocol, class TransmitData, class Token>
Result<void> Exchange(Protocol& udp, Text message) {
  Buffer bytes;
  for (const CHAR16 character : message) TRY(bytes.Append(static_cast<uint8_t>(character)));
  TRY(bytes.Append('\n'));
  const Event sent = TRY(Event::Create());
  const Event received = TRY(Event::Create());
  TransmitData data{.DataLength = static_cast<uint32_t>(bytes.size()),
                    .FragmentCount = 1,
                    .FragmentTable = {{static_cast<uint32_t>(bytes.size()), bytes.data()}}};
  Token transmit{.Event = sent.Get(), .Packet = {.TxData = &data}};
  Token receive{.Event = received.Get()};
  TRY(udp.Receive(&udp, &receive));
  TRY(WhenMapped([&] { return udp.Transmit(&udp, &transmit); }));
  TRY(WaitForAny({sent.Get()}));
  TRY(transmit.Status);
  const Event deadline = TRY(Event::CreateTimer(TimerRelative, Seconds(kPatience)));
  if (TRY(WaitForAny({received.Get(), deadline.Get()})) != 0) {
    Ignore(udp.Cancel(&udp, &receive));  // Before the token goes with this frame.
    return EFI_TIMEOUT;
  }
  TRY(receive.Status);
  const auto& reply = *receive.Packet.RxData;
  PrintToConsole(u"reply of %d bytes from port %d:", reply.DataLength, reply.UdpSession.SourcePort);
  for (const auto& fragment : std::span(reply.FragmentTable, reply.FragmentCount)) {
    for (const uint8_t byte : BytesAt(fragment.FragmentBuffer, fragment.FragmentLength))
      PrintToConsole(u"%c", static_cast<CHAR16>(byte >= 0x20 && byte < 0x7F ? byte : '.'));
  }
  PrintToConsole(u"\r\n");
  return BootServices().SignalEvent(reply.RecycleSignal);
}

Result<void> RunUdp(Text address, Text port, Text message) {
  const auto child = TRY(Child<EFI_UDP4_PROTOCOL>::Make());
  EFI_UDP4_PROTOCOL& udp = *child;
  const uint32_t peer = TRY(tests::ParseArgumentIpv4(address));
  const uint16_t peer_port = TRY(tests::ParseArgumentPort(port));
  const EFI_UDP4_CONFIG_DATA config{
      .TimeToLive = 64, .UseDefaultAddress = true, .RemoteAddress = Ipv4ToNetwork(peer), .RemotePort = peer_port};
  const EFI_STATUS configured = udp.Configure(&udp, &config);
  if (EFI_ERROR(configured) && configured != EFI_NO_MAPPING) return configured;
  return Exchange<EFI_UDP4_PROTOCOL, EFI_UDP4_TRANSMIT_DATA, EFI_UDP4_COMPLETION_TOKEN>(udp, message);
}

// The IPv4 layer reports the join and the leave itself; the second between them tells them apart on the wire.
Result<void> RunGroup(Text address) {
  const auto child = TRY(Child<EFI_UDP4_PROTOCOL>::Make());
  EFI_UDP4_PROTOCOL& udp = *child;
  const EFI_IPv4_ADDRESS group = TRY(ParseWideIpv4(address));
  const EFI_UDP4_CONFIG_DATA config{
      .AcceptBroadcast = true, .TimeToLive = 1, .UseDefaultAddress = true, .StationPort = kGroupPort};
  TRY(udp.Configure(&udp, &config));
  TRY(udp.Groups(&udp, true, &group));
  PrintToConsole(u"joined\r\n");
  TRY(BootServices().Stall(kMicrosecondsApart));
  TRY(udp.Groups(&udp, false, &group));
  PrintToConsole(u"left\r\n");
  return {};
}

// Pool memory comes from pages of boot-services data, so their count follows what the children hold.
Result<uint64_t> BootServicesDataPages() {
  size_t size = 0, key = 0, descriptor_size = 0;
  uint32_t version = 0;
  Ignore(BootServices().GetMemoryMap(&size, nullptr, &key, &descriptor_size, &version));
  Buffer map = TRY(Buffer::ForOverwrite(size + 8 * descriptor_size));
  size = map.size();
  TRY(BootServices().GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key, &descriptor_size,
                                  &version));
  uint64_t pages = 0;
  for (size_t offset = 0; offset + descriptor_size <= size; offset += descriptor_size) {
    const auto descriptor = Load<EFI_MEMORY_DESCRIPTOR>(std::span(map).subspan(offset));
    if (descriptor.Type == EfiBootServicesData) pages += descriptor.NumberOfPages;
  }
  return pages;
}

// What the children of either IP version need: their protocol, token and a configuration that any address accepts.
struct Ip4Children {
  using Protocol = EFI_IP4_PROTOCOL;
  using Token = EFI_IP4_COMPLETION_TOKEN;
  static constexpr EFI_IP4_CONFIG_DATA kConfig{
      .DefaultProtocol = kIpProtocolUdp, .UseDefaultAddress = true, .TimeToLive = 64};
};
struct Ip6Children {
  using Protocol = EFI_IP6_PROTOCOL;
  using Token = EFI_IP6_COMPLETION_TOKEN;
  static constexpr EFI_IP6_CONFIG_DATA kConfig{.DefaultProtocol = kIpProtocolUdp, .HopLimit = 64};
};

template <typename Version>
Result<void> RunChildren(Text count_text) {
  using Protocol = typename Version::Protocol;
  const size_t count = TRY(ParseDecimalUint64(count_text).Checked());
  const auto handles = TRY(HandlesWith(Protocol::kServiceBindingGuid));
  if (handles.empty()) return EFI_NOT_FOUND;
  auto* binding =
      static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(TRY(ProtocolOn(handles[0], Protocol::kServiceBindingGuid)));
  auto config = Version::kConfig;
  struct Child {
    EFI_HANDLE handle = nullptr;
    typename Version::Token token{};
  };
  const uint64_t before = TRY(BootServicesDataPages());
  Vector<Child> children;
  TRY(children.Resize(count));
  const Event event = TRY(Event::Create());
  for (Child& child : children) {
    TRY(binding->CreateChild(binding, &child.handle));
    auto& ip = *TRY(ProtocolOn<Protocol>(child.handle));
    TRY(ip.Configure(&ip, &config));
    child.token.Event = event.Get();
    TRY(ip.Receive(&ip, &child.token));
  }
  const uint64_t with = TRY(BootServicesDataPages());
  for (Child& child : children) {
    auto& ip = *TRY(ProtocolOn<Protocol>(child.handle));
    TRY(ip.Cancel(&ip, &child.token));
    TRY(binding->DestroyChild(binding, child.handle));
  }
  children.Clear();
  const uint64_t after = TRY(BootServicesDataPages());
  PrintToConsole(u"pages %ld %ld %ld\r\n", before, with, after);
  return {};
}

struct Dhcp6Events {
  static EFI_STATUS Callback(EFI_DHCP6_PROTOCOL*, void*, EFI_DHCP6_STATE, EFI_DHCP6_EVENT event, EFI_DHCP6_PACKET*,
                             EFI_DHCP6_PACKET**) {
    PrintToConsole(u"event %d\r\n", static_cast<int>(event));
    return EFI_SUCCESS;
  }
};

// The DNS servers of a reply, through the client's own Parse.
Result<void> PrintDnsServers(EFI_DHCP6_PROTOCOL& dhcp, const EFI_DHCP6_PACKET& packet) {
  constexpr uint16_t kDnsServers = 23;
  uint32_t count = 0;
  const EFI_STATUS sized = dhcp.Parse(&dhcp, &packet, &count, nullptr);
  if (sized != EFI_BUFFER_TOO_SMALL) return sized;
  Vector<EFI_DHCP6_PACKET_OPTION*> options = TRY(Vector<EFI_DHCP6_PACKET_OPTION*>::OfSize(count));
  TRY(dhcp.Parse(&dhcp, &packet, &count, options.data()));
  for (const EFI_DHCP6_PACKET_OPTION* option : options) {
    if (std::byteswap(option->OpCode) != kDnsServers) continue;
    const Bytes data = BytesAt(option->Data, std::byteswap(option->OpLen));
    for (size_t offset = 0; offset + sizeof(EFI_IPv6_ADDRESS) <= data.size(); offset += sizeof(EFI_IPv6_ADDRESS))
      PrintAddress(u"dns server", *ReadAt<EFI_IPv6_ADDRESS>(data, offset));
  }
  return {};
}

uint8_t kRequestDns[] = {0, 6, 0, 2, 0, 23};

Result<void> RunDhcp6() {
  const auto child = TRY(Child<EFI_DHCP6_PROTOCOL>::Make());
  EFI_DHCP6_PROTOCOL& dhcp = *child;
  EFI_DHCP6_PACKET_OPTION* options[] = {reinterpret_cast<EFI_DHCP6_PACKET_OPTION*>(kRequestDns)};
  EFI_DHCP6_RETRANSMISSION solicit{.Irt = 1, .Mrc = 4, .Mrt = 4, .Mrd = 0};
  const EFI_DHCP6_CONFIG_DATA config{.Dhcp6Callback = &Dhcp6Events::Callback,
                                     .OptionCount = 1,
                                     .OptionList = options,
                                     .IaDescriptor = {.Type = Dhcp6OptIana, .IaId = 0x70726F62},
                                     .SolicitRetransmission = &solicit};
  TRY(dhcp.Configure(&dhcp, &config));
  TRY(WhenMapped([&] { return dhcp.Start(&dhcp); }));
  EFI_DHCP6_MODE_DATA mode{};
  TRY(dhcp.GetModeData(&dhcp, &mode, nullptr));
  for (const EFI_DHCP6_IA_ADDRESS& address : std::span(mode.Ia->IaAddress, mode.Ia->IaAddressCount))
    PrintAddress(u"bound to", address.IpAddress);
  if (mode.Ia->ReplyPacket != nullptr) Ignore(PrintDnsServers(dhcp, *mode.Ia->ReplyPacket));
  PoolRelease(mode.ClientId);
  PoolRelease(mode.Ia);
  return dhcp.Configure(&dhcp, nullptr);
}

struct InfoReply {
  static EFI_STATUS Callback(EFI_DHCP6_PROTOCOL* dhcp, void*, EFI_DHCP6_PACKET* packet) {
    PrintToConsole(u"reply\r\n");
    return PrintDnsServers(*dhcp, *packet).Status();
  }
};

Result<void> RunInfo6() {
  const auto child = TRY(Child<EFI_DHCP6_PROTOCOL>::Make());
  EFI_DHCP6_PROTOCOL& dhcp = *child;
  EFI_DHCP6_RETRANSMISSION retransmission{.Irt = 1, .Mrc = 4, .Mrt = 4, .Mrd = 0};
  return WhenMapped([&] {
    return dhcp.InfoRequest(&dhcp, true, reinterpret_cast<EFI_DHCP6_PACKET_OPTION*>(kRequestDns), 0, nullptr,
                            &retransmission, nullptr, &InfoReply::Callback, nullptr);
  });
}

Result<void> RunDns6(Text name, Text server_text) {
  const auto child = TRY(Child<EFI_DNS6_PROTOCOL>::Make());
  EFI_DNS6_PROTOCOL& dns = *child;
  EFI_IPv6_ADDRESS server = TRY(ParseIpv6AddressOnly(server_text));
  const EFI_DNS6_CONFIG_DATA config{.Protocol = 17, .DnsServerCount = 1, .DnsServerList = &server};
  const EFI_STATUS configured = dns.Configure(&dns, &config);
  if (EFI_ERROR(configured) && configured != EFI_NO_MAPPING) return configured;
  Vector<CHAR16> text = TRY(Vector<CHAR16>::CopyOf(name));
  TRY(text.Append(0));
  const Event done = TRY(Event::Create());
  EFI_DNS6_COMPLETION_TOKEN token{.Event = done.Get()};
  TRY(dns.HostNameToIp(&dns, text.data(), &token));
  TRY(WaitForAny({done.Get()}));
  TRY(token.Status);
  for (const EFI_IPv6_ADDRESS& address : std::span(token.RspData.H2AData->IpList, token.RspData.H2AData->IpCount))
    PrintAddress(u"address", address);
  PoolRelease(token.RspData.H2AData->IpList);
  PoolRelease(token.RspData.H2AData);
  return {};
}

Result<void> RunUdp6(Text address, Text port, Text message) {
  const auto child = TRY(Child<EFI_UDP6_PROTOCOL>::Make());
  EFI_UDP6_PROTOCOL& udp = *child;
  const EFI_IPv6_ADDRESS peer = TRY(ParseIpv6AddressOnly(address));
  const uint16_t peer_port = TRY(tests::ParseArgumentPort(port));
  const EFI_UDP6_CONFIG_DATA config{.HopLimit = 64, .RemoteAddress = peer, .RemotePort = peer_port};
  const EFI_STATUS configured = udp.Configure(&udp, &config);
  if (EFI_ERROR(configured) && configured != EFI_NO_MAPPING) return configured;
  return Exchange<EFI_UDP6_PROTOCOL, EFI_UDP6_TRANSMIT_DATA, EFI_UDP6_COMPLETION_TOKEN>(udp, message);
}

}  // namespace

EFI_STATUS Main() {
  const Vector<Text> words = tests::ImageArguments();
  Result<void> outcome = EFI_INVALID_PARAMETER;
  if (words.size() == 1 && words[0] == u"dhcp")
    outcome = RunDhcp();
  else if (words.size() == 2 && words[0] == u"dns")
    outcome = RunDns(words[1]);
  else if (words.size() == 4 && words[0] == u"udp")
    outcome = RunUdp(words[1], words[2], words[3]);
  else if (words.size() == 2 && words[0] == u"group")
    outcome = RunGroup(words[1]);
  else if (words.size() == 2 && words[0] == u"children")
    outcome = RunChildren<Ip4Children>(words[1]);
  else if (words.size() == 2 && words[0] == u"children6")
    outcome = RunChildren<Ip6Children>(words[1]);
  else if (words.size() == 1 && words[0] == u"dhcp6")
    outcome = RunDhcp6();
  else if (words.size() == 1 && words[0] == u"info6")
    outcome = RunInfo6();
  else if (words.size() == 3 && words[0] == u"dns6")
    outcome = RunDns6(words[1], words[2]);
  else if (words.size() == 4 && words[0] == u"udp6")
    outcome = RunUdp6(words[1], words[2], words[3]);
  PrintToConsole(u"probe: %r\r\n", outcome.Status());
  return outcome.Status();
}

}  // namespace lumvo
