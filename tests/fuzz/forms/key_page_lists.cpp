// Whatever bytes a key variable holds, the pages' walk stays inside them, and each rewrite of lists that hold together
// gives lists that hold together again, with the entries that it took away or added.
#include <vector>

#include "drivers/secure_boot/signature_lists.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo;
using namespace drivers::secure_boot;
using tests::Require;

namespace {

bool Known(const EFI_GUID& type) { return KnownTypeIndex(type).has_value(); }

// All entries, and those of the known types, of lists that must hold together.
std::pair<size_t, size_t> Entries(Bytes lists) {
  const auto walked = WalkSignatureLists(lists);
  Require(walked && walked->complete);
  size_t all = 0, known = 0;
  for (const ShownList& list : walked->lists) {
    all += list.Count();
    if (Known(list.type)) known += list.Count();
  }
  return {all, known};
}

}  // namespace

FUZZ(input) {
  const auto walked = WalkSignatureLists(input);
  if (!walked) return;
  size_t covered = 0;
  for (const ShownList& list : walked->lists) {
    Require(list.whole.data() == input.data() + covered && list.entries.size() == list.Count() * list.entry_size);
    for (size_t index = 0; index < list.Count(); ++index)
      Require(list.Data(index).size() + kOwnerSize == list.entry_size);
    covered += list.whole.size();
  }
  Require(walked->complete == (covered == input.size()));
  if (!walked->complete) {
    Require(!WithoutEntry(input, 0, Known));
    return;
  }

  const auto [all, known] = Entries(input);
  for (const size_t index : {size_t{0}, known / 2, known}) {
    const auto without = WithoutEntry(input, index, Known);
    Require(static_cast<bool>(without) == (index < known));
    if (without) Require(Entries(*without).first == all - 1);
  }
  if (!walked->lists.empty()) {
    const std::vector<uint8_t> checked(walked->lists[0].Count(), 1);
    for (const ListDeletion mode : {ListDeletion::kAllLists, ListDeletion::kWholeList, ListDeletion::kCheckedData}) {
      const auto remaining = WithoutListsOrData(input, 0, mode, checked);
      Require(static_cast<bool>(remaining));
      Require(Entries(*remaining).first == (mode == ListDeletion::kAllLists ? 0 : all - walked->lists[0].Count()));
    }
    const ShownList& first = walked->lists[0];
    if (first.Count() == 0) return;
    const auto added = WithEntryOfType(input, first.type, first.Entry(0));
    if (added) Require(Entries(*added).first == all + 1);
  }
}
