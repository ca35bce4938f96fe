// The variable in which an IP layer keeps the settings of one network card across boots: a checksummed blob of typed
// items, named by the card's MAC text under the GUID of the layer's settings protocol. The IPv4 and IPv6 forms differ
// only in their header, which for IPv6 begins with the IAID of its DHCPv6 identity association.
#pragma once

#include "base/containers/buffer.h"
#include "base/containers/function_view.h"
#include "base/text/text.h"

namespace lumvo::network::common {

enum class SettingsFamily : uint8_t { kIpv4, kIpv6 };

// The vendor of the IPv6 variables, which is the GUID of the IPv6 settings protocol.
inline constexpr EFI_GUID kIp6SettingsVendorGuid = "937FE521-95AE-4D1A-8929-48BCD90AD31A"_guid;

// The flags of a settings protocol's data item that decide whether the variable keeps it.
inline constexpr uint8_t kSettingsItemFixedSize = 1 << 0;
inline constexpr uint8_t kSettingsItemVolatile = 1 << 1;

// What the variable keeps: items that are set and not volatile. Unset (EFI_NOT_FOUND) and pending (EFI_NOT_READY)
// items are left out.
constexpr bool IsKeptSettingsItem(uint8_t flags, EFI_STATUS status) {
  return (flags & kSettingsItemVolatile) == 0 && !EFI_ERROR(status);
}

// One kept item: its data type in the settings protocol and the bytes that its SetData takes.
struct SettingsItemData {
  uint32_t type;
  Bytes data;
};

// A blob that is checked whole before any of it is used: its checksum, its count of records, each record's data inside
// the data area, and each type once, known to the family, of a size and value that SetData would take. The items view
// the bytes that were parsed.
class SettingsVariableBlob {
 public:
  static constexpr size_t kRecordSize = 12;

  static Result<SettingsVariableBlob> Parse(SettingsFamily family, Bytes blob);

  // The items in ascending type, their data packed towards the end, the first at the very end. Items that Parse would
  // refuse are EFI_INVALID_PARAMETER, and a blob whose offsets do not fit their 16 bits EFI_BAD_BUFFER_SIZE.
  static Result<Buffer> Build(SettingsFamily family, std::span<const SettingsItemData> items, uint32_t iaid = 0);

  uint32_t iaid() const { return iaid_; }
  std::span<const SettingsItemData> items() const { return items_; }

 private:
  uint32_t iaid_ = 0;
  Vector<SettingsItemData> items_;
};

// A stored item for the layer to take into its own; it copies what it keeps.
using TakeSettingsItem = FunctionView<void(const SettingsItemData& item)>;

// For the driver's Start, once its items hold their defaults and before it applies them: gives each stored item to
// `take`, in the blob's order. EFI_NOT_FOUND when there is no variable, and also when one that failed its checks was
// deleted; the caller then writes its defaults with Save. Any other failure to size the variable is returned.
Result<void> LoadIp4SettingsVariable(TerminatedText mac_text, TakeSettingsItem take);
Result<void> LoadIp6SettingsVariable(TerminatedText mac_text, uint32_t& iaid, TakeSettingsItem take);

// After every SetData that changed something, and once at Start when Load found nothing: writes the kept items (see
// IsKeptSettingsItem), in any order. Gives the status of the write, which SetData does not pass on.
Result<void> SaveIp4SettingsVariable(TerminatedText mac_text, std::span<const SettingsItemData> items);
Result<void> SaveIp6SettingsVariable(TerminatedText mac_text, uint32_t iaid, std::span<const SettingsItemData> items);

}  // namespace lumvo::network::common
