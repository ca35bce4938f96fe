// Whatever bytes are taken for signature lists, the walk stays inside them and covers them whole, and appending
// them to themselves or to nothing gives lists that walk again, without an entry twice.
#include "firmware_core/security/signature_lists.h"

#include "tests/fuzz/fuzz.h"
#include "tests/hosted/firmware_core/security/library_crypto.h"

using namespace lumvo;
using namespace firmware_core::security;
using tests::Require;

FUZZ(input) {
  const auto lists = ParseSignatureLists(input);
  for (const KeyVariable variable : {KeyVariable::kPk, KeyVariable::kKek, KeyVariable::kDb}) {
    const auto checked = CheckKeyLists(variable, input, tests::LibraryCrypto());
    Require(!checked || lists);
  }
  const auto added = AppendNewEntries({}, input);
  if (!lists) {
    Require(!added);
    return;
  }
  size_t covered = 0;
  for (const SignatureList& list : *lists) {
    Require(list.Count() >= 1 && list.entries.size() == list.Count() * list.entry_size);
    covered += sizeof(EFI_SIGNATURE_LIST) + list.header.size() + list.entries.size();
  }
  Require(covered == input.size());

  if (!added) return;
  const auto again = ParseSignatureLists(added->View());
  Require(again.has_value());
  Require(added->size() <= input.size());
  // Appending lists to themselves, or what was appended to itself, adds nothing.
  if (const auto doubled = AppendNewEntries(input, input)) Require(BytesEqual(doubled->View(), input));
  if (const auto once = AppendNewEntries(added->View(), added->View()))
    Require(BytesEqual(once->View(), added->View()));
}
