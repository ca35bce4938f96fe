// What the IPv6 settings keep across boots: the items in the card's settings variable, its first four bytes the
// IAID of the DHCPv6 identity association.
#include "network/common/settings_variable.h"
#include "network/ipv6/config.h"
#include "network/ipv6/neighbor_discovery.h"

namespace lumvo::network::ipv6 {

using common::SettingsItemData;

// The variable has been checked whole; an item whose copy cannot be allocated keeps its default.
Result<void> Ipv6SettingsRecord::LoadSettings() {
  return common::LoadIp6SettingsVariable(discovery_.service().mac_text, iaid_, [&](const SettingsItemData& stored) {
    if (stored.type < kItemCount) items_[stored.type].TakeStored(stored.data);
  });
}

Result<void> Ipv6SettingsRecord::SaveSettings() {
  const Vector<SettingsItemData> kept = TRY(common::KeptSettingsItems(items_));
  return common::SaveIp6SettingsVariable(discovery_.service().mac_text, iaid_, kept.View());
}

}  // namespace lumvo::network::ipv6
