// One data item of an IP layer's settings protocol: its data, whether it is set, and the events of those who wait for
// it to change. The IPv4 and IPv6 settings hold a table of them.
#pragma once

#include "base/containers/vector.h"
#include "base/net/key_value_map.h"
#include "base/services/task_priority.h"
#include "network/common/settings_variable.h"

namespace lumvo::network::common {

// The interface's name in its settings' interface information: "eth" and its index, as "eth0". Written without the
// formatter, which nothing else at a layer's start needs.
inline constexpr size_t kInterfaceNameSize = 32;
void NameSettingsInterface(std::span<CHAR16, kInterfaceNameSize> name, uint16_t index);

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

// The members of both settings protocols that only look an item up in the table: its checks of the arguments and
// the type, then the item's own member at TPL_CALLBACK. A type past the table is EFI_UNSUPPORTED for registering
// and EFI_NOT_FOUND otherwise; GetData gives an item that is not set as its status, and the interface information,
// which is made at each call, through describe.
EFI_STATUS RegisterSettingsItemNotify(std::span<SettingsDataItem> items, size_t type, EFI_EVENT event);
EFI_STATUS UnregisterSettingsItemNotify(std::span<SettingsDataItem> items, size_t type, EFI_EVENT event);
template <typename Describe>
EFI_STATUS GetSettingsItemData(std::span<const SettingsDataItem> items, size_t type, size_t interface_info_type,
                               size_t* size, void* data, Describe describe);

// The items that the variable keeps (see IsKeptSettingsItem), each with its type, its index in the table.
Result<Vector<SettingsItemData>> KeptSettingsItems(std::span<const SettingsDataItem> items);

EFI_STATUS CheckSettingsItemData(std::span<const SettingsDataItem> items, size_t type, size_t* size, void* data);

template <typename Describe>
EFI_STATUS GetSettingsItemData(std::span<const SettingsDataItem> items, size_t type, size_t interface_info_type,
                               size_t* size, void* data, Describe describe) {
  const EFI_STATUS checked = CheckSettingsItemData(items, type, size, data);
  if (EFI_ERROR(checked)) return checked;
  const RaisedTpl raised(TPL_CALLBACK);
  const SettingsDataItem& item = items[type];
  if (EFI_ERROR(item.status)) return item.status;
  if (type == interface_info_type) return describe(*size, data).Status();
  return item.CopyOut(*size, data);
}

}  // namespace lumvo::network::common
