// Resolves an IPv4 address through the core's ARP service, as a station of the address given first, and then, for as
// many seconds as the third word says, stays so that a peer may resolve ours; the fourth names a VLAN to do it on:
//   arp.efi 10.0.2.15 10.0.2.2
//   arp.efi 192.0.2.5 192.0.2.1 20
//   arp.efi 198.51.100.5 198.51.100.1 0 10
#include <array>

#include "base/net/controller.h"
#include "base/print/console.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "uefi/protocol/arp.h"
#include "uefi/protocol/service_binding.h"
#include "uefi/protocol/shell_parameters.h"

namespace lumvo {
namespace {

using Ipv4 = std::array<uint8_t, 4>;

constexpr uint64_t kPatience = 5;  // Seconds: longer than the service's three requests.

// Four decimal parts of at most 255, and nothing else.
Result<Ipv4> ParseAddress(const CHAR16* text) {
  Ipv4 address{};
  for (size_t part = 0; part < address.size(); ++part) {
    if (part != 0 && *text++ != u'.') return EFI_INVALID_PARAMETER;
    if (*text < u'0' || *text > u'9') return EFI_INVALID_PARAMETER;
    uint32_t value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
      value = value * 10 + static_cast<uint32_t>(*text - u'0');
      if (value > 255) return EFI_INVALID_PARAMETER;
    }
    address[part] = static_cast<uint8_t>(value);
  }
  return *text == 0 ? Result<Ipv4>(address) : EFI_INVALID_PARAMETER;
}

// Decimal digits, up to a few thousand: seconds, or a VLAN id.
uint64_t ParseNumber(const CHAR16* text) {
  uint64_t value = 0;
  for (; *text >= u'0' && *text <= u'9' && value < 3600; ++text)
    value = value * 10 + static_cast<uint64_t>(*text - u'0');
  return value;
}

// An ARP child of the first interface on the VLAN (0 for none), which goes when this does.
class ArpChild {
 public:
  static Result<ArpChild> Make(uint64_t vlan_id) {
    const auto handles = TRY(HandlesWith(EFI_ARP_PROTOCOL::kServiceBindingGuid));
    const EFI_HANDLE* device =
        handles.FindIf([&](EFI_HANDLE handle) { return GetVlanIdOfController(handle) == vlan_id; });
    if (device == nullptr) return EFI_NOT_FOUND;
    auto* binding =
        static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(TRY(ProtocolOn(*device, EFI_ARP_PROTOCOL::kServiceBindingGuid)));
    ArpChild child;
    TRY(binding->CreateChild(binding, &child.handle_));
    child.binding_ = binding;
    child.arp_ = TRY(ProtocolOn<EFI_ARP_PROTOCOL>(child.handle_));
    return child;
  }
  ArpChild(ArpChild&& other) noexcept
      : binding_(std::exchange(other.binding_, nullptr)), handle_(other.handle_), arp_(other.arp_) {}
  ~ArpChild() {
    if (binding_ != nullptr) Ignore(binding_->DestroyChild(binding_, handle_));
  }

  EFI_ARP_PROTOCOL& operator*() const { return *arp_; }

 private:
  ArpChild() = default;

  EFI_SERVICE_BINDING_PROTOCOL* binding_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  EFI_ARP_PROTOCOL* arp_ = nullptr;
};

Result<void> Probe(const CHAR16* station_text, const CHAR16* target_text, uint64_t stay, uint64_t vlan_id) {
  Ipv4 station = TRY(ParseAddress(station_text)), target = TRY(ParseAddress(target_text));
  const ArpChild child = TRY(ArpChild::Make(vlan_id));
  EFI_ARP_PROTOCOL& arp = *child;
  const EFI_ARP_CONFIG_DATA config{.SwAddressType = 0x0800, .SwAddressLength = 4, .StationAddress = station.data()};
  TRY(arp.Configure(&arp, &config));

  const Event resolved = TRY(Event::Create());
  std::array<uint8_t, sizeof(EFI_MAC_ADDRESS)> mac{};
  const EFI_STATUS status = arp.Request(&arp, target.data(), resolved.Get(), mac.data());
  if (status != EFI_SUCCESS && status != EFI_NOT_READY) return status;
  const Event deadline = TRY(Event::CreateTimer(TimerRelative, Seconds(kPatience)));
  if (TRY(WaitForAny({resolved.Get(), deadline.Get()})) != 0) return EFI_TIMEOUT;
  if (std::ranges::all_of(std::span(mac).first(6), [](uint8_t byte) { return byte == 0; })) {
    PrintToConsole(u"No reply from %s\r\n", target_text);
    return EFI_NOT_FOUND;
  }
  PrintToConsole(u"Reply from %s at %02x:%02x:%02x:%02x:%02x:%02x\r\n", target_text, mac[0], mac[1], mac[2], mac[3],
                 mac[4], mac[5]);
  if (stay == 0) return {};
  PrintToConsole(u"Answering for %s\r\n", station_text);
  const Event end = TRY(Event::CreateTimer(TimerRelative, Seconds(stay)));
  TRY(WaitForAny({end.Get()}));
  PrintToConsole(u"Done\r\n");
  return {};
}

}  // namespace

EFI_STATUS Main() {
  const auto parameters = ProtocolOn<EFI_SHELL_PARAMETERS_PROTOCOL>(ImageHandle());
  if (!parameters || (*parameters)->Argc < 3) {
    PrintToConsole(u"Usage: arp.efi station target [seconds [vlan]]\r\n");
    return EFI_INVALID_PARAMETER;
  }
  const EFI_SHELL_PARAMETERS_PROTOCOL& shell = **parameters;
  const std::span arguments(shell.Argv, shell.Argc);
  const Result<void> outcome = Probe(arguments[1], arguments[2], shell.Argc > 3 ? ParseNumber(arguments[3]) : 0,
                                     shell.Argc > 4 ? ParseNumber(arguments[4]) : 0);
  if (!outcome) PrintToConsole(u"No answer: %r\r\n", outcome.Status());
  return outcome.Status();
}

}  // namespace lumvo
