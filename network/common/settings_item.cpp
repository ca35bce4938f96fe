// The data items of the IP layers' settings protocols.
#include "network/common/settings_item.h"

#include "base/image/image.h"
#include "base/memory/pool.h"
#include "base/print/decimal.h"

namespace lumvo::network::common {

void NameSettingsInterface(std::span<CHAR16, kInterfaceNameSize> name, uint16_t index) {
  constexpr Text kPrefix = u"eth";
  CHAR16* next = std::copy(kPrefix.begin(), kPrefix.end(), name.data());
  // The digits start behind the prefix: index 12 gives "eth12" with its terminator at position 5,
  // and the longest, 65535, takes 9 of the 32 characters.
  next += WriteDecimal(index, name.subspan(kPrefix.size()));
  *next = u'\0';
}

void SettingsDataItem::Empty() {
  // A fixed item's data points at the settings' own field, so it is not freed; its size stays too,
  // for TakeStored to compare with. Only the status marks it unset.
  if (!IsFixedSize()) {
    PoolRelease(data);
    data = nullptr;
    data_size = 0;
  }
  status = EFI_NOT_FOUND;
}

// Only for items that own their data, since the old block goes back to the pool. The copy is made
// before that, so a failed allocation leaves the old data and status in place.
Result<void> SettingsDataItem::Replace(Bytes bytes) {
  void* copy = PoolAllocCopy(bytes);
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  PoolRelease(data);
  data = copy;
  data_size = bytes.size();
  status = EFI_SUCCESS;
  return {};
}

void SettingsDataItem::TakeStored(Bytes bytes) {
  if (IsFixedSize()) {
    if (bytes.size() != data_size) return;
    MemoryMove(MutableBytesAt(data, data_size), bytes);
    status = EFI_SUCCESS;
    return;
  }
  Ignore(Replace(bytes));
}

void SettingsDataItem::Release() {
  if (!IsFixedSize()) Empty();
  events.ClearKeyValueMap();
}

void SettingsDataItem::SignalEvents() {
  // The events are the map's keys, with null values. Signalling leaves them registered, so the
  // next change signals them again.
  Ignore(events.VisitKeyValuePairs([](KeyValueMap::Item& event) -> Result<void> {
    Ignore(BootServices().SignalEvent(static_cast<EFI_EVENT>(event.key)));
    return {};
  }));
}

EFI_STATUS SettingsDataItem::RegisterEvent(EFI_EVENT event) {
  if (events.FindKey(event) != nullptr) return EFI_ACCESS_DENIED;
  return events.AppendKeyValuePair(event, nullptr).Status();
}

EFI_STATUS SettingsDataItem::UnregisterEvent(EFI_EVENT event) {
  KeyValueMap::Item* found = events.FindKey(event);
  if (found == nullptr) return EFI_NOT_FOUND;
  events.RemoveKeyValuePair(*found);
  return EFI_SUCCESS;
}

EFI_STATUS SettingsDataItem::CopyOut(size_t& size, void* buffer) const {
  // The caller's size becomes the needed one on both paths. With 4 given and 16 held, size turns
  // 16 and the buffer stays untouched.
  const size_t given = std::exchange(size, data_size);
  if (given < data_size) return EFI_BUFFER_TOO_SMALL;
  MemoryMove(MutableBytesAt(buffer, data_size), View());
  return EFI_SUCCESS;
}

Result<Vector<SettingsItemData>> KeptSettingsItems(std::span<const SettingsDataItem> items) {
  Vector<SettingsItemData> kept;
  // The index counts skipped items too, because it is the type: if only items 0 and 2 are kept,
  // they are listed as 0 and 2.
  for (uint32_t type = 0; type < items.size(); ++type) {
    const SettingsDataItem& item = items[type];
    if (IsKeptSettingsItem(item.flags, item.status)) TRY(kept.Append({type, item.View()}));
  }
  return kept;
}

EFI_STATUS RegisterSettingsItemNotify(std::span<SettingsDataItem> items, size_t type, EFI_EVENT event) {
  if (event == nullptr) return EFI_INVALID_PARAMETER;
  if (type >= items.size()) return EFI_UNSUPPORTED;
  // Held over the search and the append, so that no notification at TPL_CALLBACK changes the event
  // map in between.
  const RaisedTpl raised(TPL_CALLBACK);
  return items[type].RegisterEvent(event);
}

EFI_STATUS UnregisterSettingsItemNotify(std::span<SettingsDataItem> items, size_t type, EFI_EVENT event) {
  if (event == nullptr) return EFI_INVALID_PARAMETER;
  if (type >= items.size()) return EFI_NOT_FOUND;
  const RaisedTpl raised(TPL_CALLBACK);
  return items[type].UnregisterEvent(event);
}

EFI_STATUS CheckSettingsItemData(std::span<const SettingsDataItem> items, size_t type, size_t* size, void* data) {
  // A null buffer passes with size 0, which lets a caller ask for the needed size first.
  if (size == nullptr || (*size != 0 && data == nullptr)) return EFI_INVALID_PARAMETER;
  if (type >= items.size()) return EFI_NOT_FOUND;
  return EFI_SUCCESS;
}

}  // namespace lumvo::network::common
