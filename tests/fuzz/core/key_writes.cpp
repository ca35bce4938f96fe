// Whatever a signed key write holds, the decision reads only its bytes, and what it lets be written is lists that
// the variable may hold, stamped no earlier than the stored value unless custom mode skipped the stamp. The first
// byte picks the variable, the mode and whether the write appends; the rest is the write.
#include "firmware_core/security/key_writes.h"

#include "tests/fuzz/fuzz.h"
#include "tests/hosted/firmware_core/security/fixtures.h"
#include "tests/hosted/firmware_core/security/library_crypto.h"
#include "tests/hosted/firmware_core/security/records.h"

using namespace lumvo;
using namespace firmware_core::security;
using tests::Require;

namespace {

// Takes a variable name and a context from the bits of the first byte, asks DecideKeyWrite once
// about the remaining bytes, and holds the answer against that same context. The stored value and
// the keys come from the enrolment fixtures, so they do not vary with the written data. A refusal
// must carry one of five statuses; a decision is checked by its action first, and a write then by
// its lists, stamp and leading bytes.
constexpr Text kNames[] = {u"PK", u"KEK", u"db", u"dbx", u"dbt", u"dbr", u"PK", u"db"};

// Packs a stamp so that numbers order as the times do: the year lies above the month, so
// 2026-01-03 outranks 2025-12-31. Fractions of a second and the time zone do not count.
uint64_t Moment(const EFI_TIME& stamp) {
  return uint64_t{stamp.Year} << 40 | uint64_t{stamp.Month} << 32 | uint64_t{stamp.Day} << 24 |
         uint64_t{stamp.Hour} << 16 | uint64_t{stamp.Minute} << 8 | stamp.Second;
}

}  // namespace

FUZZ(input) {
  if (input.empty()) return;
  const uint8_t choice = input[0];
  const Bytes data = input.subspan(1);
  const Text name = kNames[choice & 7];
  const bool user_mode = (choice & 0x08) != 0;
  const bool custom_mode = (choice & 0x10) != 0;
  const bool stored = (choice & 0x20) != 0;
  const bool append = (choice & 0x40) != 0;

  const Bytes pk = tests::ListsOf(BytesOf(tests::key_fixtures::kPkByPk));
  const Bytes kek = tests::ListsOf(BytesOf(tests::key_fixtures::kKekByPk));
  const Bytes db = tests::ListsOf(BytesOf(tests::key_fixtures::kDbByKek));
  // dbx, dbt and dbr borrow the db lists as their stored value.
  const StampedValue current{name == u"PK" ? pk : name == u"KEK" ? kek : db, tests::Stamp(2026, 1, 3)};
  const KeyWriteContext context{.current = stored ? std::optional(current) : std::nullopt,
                                .pk = user_mode ? pk : Bytes{},
                                .kek = kek,
                                .custom_mode = custom_mode};
  const EFI_GUID vendor = name.starts_with(u"db") ? EFI_IMAGE_SECURITY_DATABASE_GUID : EFI_GLOBAL_VARIABLE;
  const uint32_t attributes = kKeyAttributes | (append ? EFI_VARIABLE_APPEND_WRITE : 0);

  const auto decision = DecideKeyWrite({name, vendor, attributes, data}, context, tests::LibraryCrypto());
  if (!decision) {
    const EFI_STATUS status = decision.Status();
    Require(status == EFI_SECURITY_VIOLATION || status == EFI_INVALID_PARAMETER || status == EFI_NOT_FOUND ||
            status == EFI_UNSUPPORTED || status == EFI_OUT_OF_RESOURCES);
    return;
  }
  const auto variable = KeyVariableOf(name, vendor);
  Require(variable.has_value());
  Require(!decision->enables_secure_boot || (*variable == KeyVariable::kPk && !user_mode));
  if (decision->action != KeyWriteAction::kWrite) {
    Require(decision->value.empty());
    // Keeping the old value must come from an append; any other action without a value needs a
    // stored one.
    Require(decision->action == KeyWriteAction::kKeep ? append : stored);
    return;
  }
  Require(!decision->value.empty());
  Require(CheckKeyLists(*variable, decision->value.View(), tests::LibraryCrypto()).has_value());
  // Custom mode lifts the stamp rule for a replacement but not for an append: a first byte of 0x30
  // skips this check, 0x70 does not. Equal stamps pass.
  if (stored && (append || !custom_mode)) Require(Moment(decision->stamp) >= Moment(current.stamp));
  if (stored && append) {
    // The size is checked first because first() below needs that many bytes.
    Require(decision->value.size() >= current.value.size());
    Require(BytesEqual(decision->value.View().first(current.value.size()), current.value));
  }
}
