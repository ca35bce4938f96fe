// A stored list of VLANs: what is accepted holds only valid, distinct VLANs and is written back to the same bytes,
// and changes of it keep it so.
#include "firmware_core/network/managed_network/vlan_list.h"

#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

using firmware_core::network::managed_network::VlanList;
using firmware_core::network::managed_network::VlanSetting;

void RequireSound(const VlanList& list) {
  for (size_t index = 0; index < list.View().size(); ++index) {
    const VlanSetting& setting = list.View()[index];
    Require(VlanList::Accepts(setting.id, setting.priority) && list.Find(setting.id) == &setting);
  }
}

FUZZ(input) {
  static const Machine machine({.console = false});
  const auto list = VlanList::Parse(input);
  if (!list) {
    Require(list.error() == EFI_VOLUME_CORRUPTED || list.error() == EFI_OUT_OF_RESOURCES);
    return;
  }
  RequireSound(*list);
  const auto encoded = list->Encode();
  Require(encoded && BytesEqual(encoded->View(), input));

  // The first two bytes, read as a new setting, go in and come out again.
  const VlanSetting added{.id = static_cast<uint16_t>(input.empty() ? 1 : 1 + input[0] % VlanList::kHighestId),
                          .priority = static_cast<uint8_t>(input.size() < 2 ? 0 : input[1] % 8)};
  const auto with = list->With(added);
  Require(with.has_value());
  RequireSound(*with);
  Require(with->Find(added.id) != nullptr && with->Find(added.id)->priority == added.priority);
  const auto without = with->Without(added.id);
  Require(without && without->Find(added.id) == nullptr);
  RequireSound(*without);
  Require(without->View().size() + (list->Find(added.id) != nullptr ? 1 : 0) == list->View().size());
}

}  // namespace lumvo::tests
