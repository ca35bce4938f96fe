// What the IPv6 settings keep across boots: the items in the card's settings variable, its first four bytes the
// IAID of the DHCPv6 identity association.
#include "network/common/settings_variable.h"
#include "network/ipv6/config.h"
#include "network/ipv6/neighbor_discovery.h"

namespace lumvo::network::ipv6 {

using common::SettingsItemData;

// The variable has been checked whole, so a fixed-size item's record has its size. An item whose copy cannot be
// allocated keeps its default.
Result<void> Ipv6SettingsRecord::LoadSettings() {
  return common::LoadIp6SettingsVariable(discovery_.service().mac_text, iaid_, [&](const SettingsItemData& stored) {
    if (stored.type >= kItemCount) return;
    Ip6SettingsDataItem& item = items_[stored.type];
    if (item.IsFixedSize()) {
      if (stored.data.size() != item.data_size) return;
      MemoryMove(MutableBytesAt(item.data, item.data_size), stored.data);
    } else {
      void* copy = PoolAllocCopy(stored.data);
      if (copy == nullptr) return;
      PoolRelease(item.data);
      item.data = copy;
      item.data_size = stored.data.size();
    }
    item.status = EFI_SUCCESS;
  });
}

Result<void> Ipv6SettingsRecord::SaveSettings() {
  Vector<SettingsItemData> kept;
  for (uint32_t type = 0; type < kItemCount; ++type) {
    const Ip6SettingsDataItem& item = items_[type];
    if (common::IsKeptSettingsItem(item.flags, item.status)) TRY(kept.Append({type, item.View()}));
  }
  return common::SaveIp6SettingsVariable(discovery_.service().mac_text, iaid_, kept);
}

}  // namespace lumvo::network::ipv6
