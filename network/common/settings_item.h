// One data item of an IP layer's settings protocol: its data, whether it is set, and the events of those who wait for
// it to change. The IPv4 and IPv6 settings hold a table of them.
#pragma once

#include "base/containers/vector.h"
#include "base/net/key_value_map.h"
#include "network/common/settings_variable.h"

namespace lumvo::network::common {

struct SettingsDataItem {
  enum Flag : uint8_t {
    kFixedSize = kSettingsItemFixedSize,
    kVolatile = kSettingsItemVolatile,
  };

  SettingsDataItem() = default;
  SettingsDataItem(const SettingsDataItem&) = delete;
  SettingsDataItem& operator=(const SettingsDataItem&) = delete;

  bool IsFixedSize() const { return (flags & kFixedSize) != 0; }
  bool IsVolatile() const { return (flags & kVolatile) != 0; }
  Bytes View() const { return {static_cast<const uint8_t*>(data), data_size}; }

  // Frees the data of an item that owns it, and marks the item unset.
  void Empty();
  // A copy of the data becomes the item's, which is then set.
  Result<void> Replace(Bytes bytes);
  // What the card's variable held for the item: copied into a fixed item of that size, else into memory of its own.
  // Nothing changes when it does not fit or cannot be copied.
  void TakeStored(Bytes bytes);
  // The item goes with its settings: its data and its events.
  void Release();

  void SignalEvents();
  // The members of the settings protocol for one item, past their checks of type and arguments.
  EFI_STATUS RegisterEvent(EFI_EVENT event);
  EFI_STATUS UnregisterEvent(EFI_EVENT event);
  // The data into the caller's buffer, or EFI_BUFFER_TOO_SMALL with the size it needs.
  EFI_STATUS CopyOut(size_t& size, void* buffer) const;

  EFI_STATUS status = EFI_NOT_FOUND;
  uint8_t flags = 0;
  KeyValueMap events;
  void* data = nullptr;  // The settings' own field for fixed-size items, else pool memory that the item owns.
  size_t data_size = 0;
};

// The items that the variable keeps (see IsKeptSettingsItem), each with its type, its index in the table.
Result<Vector<SettingsItemData>> KeptSettingsItems(std::span<const SettingsDataItem> items);

}  // namespace lumvo::network::common
