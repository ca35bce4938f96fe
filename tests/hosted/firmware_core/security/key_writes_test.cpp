// The decision on signed key writes, over writes that the openssl tool signed: who may sign what in user and setup
// mode, stamps, appends, deletes, custom mode, and the statuses of headers and lists that are wrong.
#include "firmware_core/security/key_writes.h"

#include "tests/hosted/firmware_core/security/fixtures.h"
#include "tests/hosted/firmware_core/security/library_crypto.h"
#include "tests/hosted/firmware_core/security/records.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using firmware_core::security::KeyWriteAction;
using firmware_core::security::KeyWriteContext;
using firmware_core::security::KeyWriteDecision;
using firmware_core::security::KeyWriteRequest;
using firmware_core::security::StampedValue;
using namespace key_fixtures;

// 0x27 is non-volatile, boot-service and runtime access (0x07) together with time-based
// authentication (0x20). The append flag, 0x40, makes kAppend 0x67.
constexpr uint32_t kWrite = 0x27;
constexpr uint32_t kAppend = kWrite | EFI_VARIABLE_APPEND_WRITE;

// Fixes the crypto argument to the library, so the tests pass only a request and a context. The
// call inside is qualified to name the three-argument function.
Result<KeyWriteDecision> DecideKeyWrite(const KeyWriteRequest& request, const KeyWriteContext& context) {
  return firmware_core::security::DecideKeyWrite(request, context, LibraryCrypto());
}

// The list parts of signed fixtures, cut from behind their headers: the keys enrolled in the
// contexts below are the same bytes that accepting those writes would store.
const Bytes kPkLists = ListsOf(BytesOf(kPkByPk));
const Bytes kKekLists = ListsOf(BytesOf(kKekByPk));
const Bytes kDbLists = ListsOf(BytesOf(kDbByKek));

KeyWriteRequest Request(Text name, Bytes data, uint32_t attributes = kWrite) {
  // db, dbx and dbt live under the image security database GUID, PK and KEK under the global one.
  // A test that needs a name under the wrong GUID has to build its request by hand, since this
  // helper picks the GUID from the name.
  const bool database = name.starts_with(u"db");
  return {name, database ? EFI_IMAGE_SECURITY_DATABASE_GUID : EFI_GLOBAL_VARIABLE, attributes, data};
}

// A PK and a KEK enrolled, the variable written stored with the given value and stamp.
KeyWriteContext UserMode(std::optional<StampedValue> current = std::nullopt) {
  return {.current = current, .pk = kPkLists, .kek = kKekLists};
}

// Setup mode comes from leaving the PK out of the context, not from a flag set here.
KeyWriteContext SetupMode(std::optional<StampedValue> current = std::nullopt) { return {.current = current}; }

KeyWriteContext CustomMode(std::optional<StampedValue> current = std::nullopt) {
  // PK and KEK stay enrolled, so an unsigned write that passes here passes because of the flag and
  // not because the PK is missing.
  KeyWriteContext context = UserMode(current);
  context.custom_mode = true;
  return context;
}

// One day before the stamp of kDbByKek, 2026-01-04 12:00:00, so that write counts as newer and
// only its signer decides the outcome.
const StampedValue kOldDb{kDbLists, Stamp(2026, 1, 3)};

TEST(KeyWrites, AreSignedByWhomEachModeAllows) {
  // In user mode PK and KEK take the PK's signature, while db takes the KEK's, the PK's or that of
  // a key the KEK issued, but not that of a key db itself holds. The signature also covers the
  // name: kDbByKek passes as db and fails as dbx or dbt.
  const struct {
    const char* what;
    Text name;
    Bytes write;
    // first(40) keeps the 28-byte list header and 12 bytes of the first entry, so the list's size
    // runs past the end. A PK damaged like this must lead to a refusal and not count as no PK,
    // because setup mode asks for no signer on db. The last case enrolls the KEK's lists as PK,
    // and kKekByKek, refused under UserMode(), passes: the stored PK value decides who may sign.
    KeyWriteContext context;
    EFI_STATUS status;
  } cases[] = {
      {"setup mode: a PK that signs itself", u"PK", BytesOf(kPkByPk), SetupMode(), EFI_SUCCESS},
      {"setup mode: a PK signed by a key outside it", u"PK", BytesOf(kPkOfKekByPk), SetupMode(),
       EFI_SECURITY_VIOLATION},
      {"setup mode: a KEK needs only its header", u"KEK", BytesOf(kKekByKek), SetupMode(), EFI_SUCCESS},
      {"setup mode: db needs only its header", u"db", BytesOf(kDbByDb), SetupMode(), EFI_SUCCESS},
      {"user mode: a PK signed by the PK", u"PK", BytesOf(kPkByPk), UserMode(), EFI_SUCCESS},
      {"user mode: a PK signed by the PK, holding another key", u"PK", BytesOf(kPkOfKekByPk), UserMode(), EFI_SUCCESS},
      {"user mode: KEK signed by the PK, without ContentInfo", u"KEK", BytesOf(kKekByPk), UserMode(), EFI_SUCCESS},
      {"user mode: KEK signed by the KEK", u"KEK", BytesOf(kKekByKek), UserMode(), EFI_SECURITY_VIOLATION},
      {"user mode: db signed by the KEK", u"db", BytesOf(kDbByKek), UserMode(kOldDb), EFI_SUCCESS},
      {"user mode: db signed by the PK", u"db", BytesOf(kDbByPk), UserMode(kOldDb), EFI_SUCCESS},
      {"user mode: db signed by a key that the KEK issued", u"db", BytesOf(kDbByKekChild), UserMode(kOldDb),
       EFI_SUCCESS},
      {"user mode: db signed by a key that db holds", u"db", BytesOf(kDbByDb), UserMode(kOldDb),
       EFI_SECURITY_VIOLATION},
      {"user mode: dbx signed by the KEK", u"dbx", BytesOf(kDbxByKek), UserMode(), EFI_SUCCESS},
      {"user mode: db's signature under dbx's name", u"dbx", BytesOf(kDbByKek), UserMode(), EFI_SECURITY_VIOLATION},
      {"user mode: db's signature under dbt's name", u"dbt", BytesOf(kDbByKek), UserMode(), EFI_SECURITY_VIOLATION},
      {"user mode: a stored PK that no longer parses", u"db", BytesOf(kDbByPk),
       KeyWriteContext{.pk = kPkLists.first(40), .kek = kKekLists}, EFI_SECURITY_VIOLATION},
      {"user mode: a stored KEK that no longer parses", u"db", BytesOf(kDbByKek),
       KeyWriteContext{.pk = kPkLists, .kek = kKekLists.first(40)}, EFI_SECURITY_VIOLATION},
      {"user mode: the KEK's lists with the PK's signature", u"KEK", BytesOf(kKekByKek),
       KeyWriteContext{.pk = kKekLists}, EFI_SUCCESS},
  };
  for (const auto& test : cases) {
    const auto decision = DecideKeyWrite(Request(test.name, test.write), test.context);
    // ASSERT_EQ leaves the test at the first wrong status, so past this line a decision exists
    // exactly in the cases that expect success.
    ASSERT_EQ(decision.Status(), test.status) << test.what;
    if (!decision) continue;
    EXPECT_EQ(decision->action, KeyWriteAction::kWrite) << test.what;
    // Only the lists are to be stored; the stamp and certificate in front of them are not part of
    // the value.
    EXPECT_EQ(ToVector(decision->value.View()), ToVector(ListsOf(test.write))) << test.what;
  }
}

// The flag is set only for a PK write that ends setup mode. Replacing a PK in user mode, or
// writing a KEK while there is still no PK, leaves it false.
TEST(KeyWrites, EnrollingAPkInSetupModeEnablesSecureBoot) {
  const KeyWriteDecision enrolled = Must(DecideKeyWrite(Request(u"PK", BytesOf(kPkByPk)), SetupMode()));
  EXPECT_TRUE(enrolled.enables_secure_boot);
  EXPECT_EQ(BytesOf(enrolled.stamp).size(), sizeof(EFI_TIME));
  // Compares all 16 bytes of the stamp, padding included, with those at the front of the signed
  // write.
  EXPECT_EQ(ToVector(BytesOf(enrolled.stamp)), ToVector(BytesOf(StampOf(BytesOf(kPkByPk)))));
  EXPECT_FALSE(Must(DecideKeyWrite(Request(u"PK", BytesOf(kPkByPk)), UserMode())).enables_secure_boot);
  EXPECT_FALSE(Must(DecideKeyWrite(Request(u"KEK", BytesOf(kKekByPk)), SetupMode())).enables_secure_boot);
}

// The signed write is always kDbByKek, stamped 2026-01-04 12:00:00; only the stored stamp varies,
// and equal is not late enough. Fields must be compared from the year down: 11:59:59 is older than
// 12:00:00 despite its larger minute and second, and 2027-01-01 is later despite its smaller day.
TEST(KeyWrites, MustBeLaterThanTheStoredStampUnlessAppending) {
  const struct {
    const char* what;
    EFI_TIME stored;
    EFI_STATUS status;
  } cases[] = {
      {"a day older", Stamp(2026, 1, 3), EFI_SUCCESS},
      {"a second older", {.Year = 2026, .Month = 1, .Day = 4, .Hour = 11, .Minute = 59, .Second = 59}, EFI_SUCCESS},
      {"the same stamp, replayed", Stamp(2026, 1, 4), EFI_SECURITY_VIOLATION},
      {"an hour later", Stamp(2026, 1, 4, 13), EFI_SECURITY_VIOLATION},
      {"a year later, an earlier month", Stamp(2027, 1, 1), EFI_SECURITY_VIOLATION},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(DecideKeyWrite(Request(u"db", BytesOf(kDbByKek)), UserMode(StampedValue{kDbLists, test.stored})).Status(),
              test.status)
        << test.what;
  }
}

TEST(KeyWrites, AppendAddWhatIsNewAndKeepTheLaterStamp) {
  // Signed on 2025-06-01, older than db: an append is still taken.
  const Bytes digests = ListsOf(BytesOf(kDbAppendByKek));
  const KeyWriteDecision appended =
      Must(DecideKeyWrite(Request(u"db", BytesOf(kDbAppendByKek), kAppend), UserMode(kOldDb)));
  EXPECT_EQ(appended.action, KeyWriteAction::kWrite);
  // New entries go behind the stored ones, which keep their order and bytes.
  EXPECT_EQ(ToVector(appended.value.View()), ToVector(kDbLists) + ToVector(digests));
  // The stored stamp, 2026-01-03, wins over the append's 2025-06-01. If the older one were kept, a
  // full write signed between the two dates would pass the stamp check.
  EXPECT_EQ(ToVector(BytesOf(appended.stamp)), ToVector(BytesOf(kOldDb.stamp)));

  // Appended again, nothing is added; with no db yet the append makes one, with its own stamp.
  const StampedValue both{appended.value.View(), appended.stamp};
  EXPECT_EQ(
      ToVector(Must(DecideKeyWrite(Request(u"db", BytesOf(kDbAppendByKek), kAppend), UserMode(both))).value.View()),
      ToVector(both.value));
  const KeyWriteDecision created = Must(DecideKeyWrite(Request(u"db", BytesOf(kDbAppendByKek), kAppend), UserMode()));
  EXPECT_EQ(ToVector(created.value.View()), ToVector(digests));
  EXPECT_EQ(created.stamp.Year, 2025);

  // The signature covers the attributes as passed: without the append flag it does not verify.
  EXPECT_EQ(DecideKeyWrite(Request(u"db", BytesOf(kDbAppendByKek)), UserMode()).Status(), EFI_SECURITY_VIOLATION);
  // An append to PK cannot make it hold two keys.
  const Record other_pk = SignatureList(EFI_CERT_X509_GUID, {kKek});
  // The appended list is a valid PK by itself, one certificate, so the refusal must come from
  // checking the merged value. Custom mode keeps the missing signature from being the reason.
  EXPECT_EQ(DecideKeyWrite(Request(u"PK", Unsigned(Stamp(2026, 5, 1), other_pk), kAppend),
                           CustomMode(StampedValue{kPkLists, Stamp(2026, 1, 1)}))
                .Status(),
            EFI_INVALID_PARAMETER);
}

TEST(KeyWrites, DeleteOnlyWhenSignedAndEmpty) {
  const StampedValue pk{kPkLists, Stamp(2026, 1, 1)};
  // A signed delete is a normal authenticated write with no lists behind its header. It touches PK
  // but must not report that secure boot gets enabled.
  const KeyWriteDecision deleted = Must(DecideKeyWrite(Request(u"PK", BytesOf(kPkDeleteByPk)), UserMode(pk)));
  EXPECT_EQ(deleted.action, KeyWriteAction::kDelete);
  EXPECT_FALSE(deleted.enables_secure_boot);
  // A plain delete, by attributes or by size, has no header to check.
  EXPECT_EQ(DecideKeyWrite(Request(u"PK", {}, 0), UserMode(pk)).Status(), EFI_SECURITY_VIOLATION);
  // The attributes are those of a proper write here, and the missing data alone makes it a plain
  // delete.
  EXPECT_EQ(DecideKeyWrite(Request(u"PK", {}), UserMode(pk)).Status(), EFI_SECURITY_VIOLATION);
  // Custom mode does not lift this: it drops the signature check, not the need for a header.
  EXPECT_EQ(DecideKeyWrite(Request(u"db", {}, 0), CustomMode(kOldDb)).Status(), EFI_SECURITY_VIOLATION);
  // Deleting what is not there; an empty append changes nothing.
  EXPECT_EQ(DecideKeyWrite(Request(u"db", Unsigned(Stamp(2026, 5, 1), {})), CustomMode()).Status(), EFI_NOT_FOUND);
  // The 2020 stamp is older than the stored one, which an append may be. With no entries to add,
  // the answer is to keep the value, whereas the same empty data without the append flag, in the
  // next check, deletes it.
  EXPECT_EQ(Must(DecideKeyWrite(Request(u"db", Unsigned(Stamp(2020, 5, 1), {}), kAppend), CustomMode(kOldDb))).action,
            KeyWriteAction::kKeep);
  EXPECT_EQ(Must(DecideKeyWrite(Request(u"db", Unsigned(Stamp(2026, 5, 1), {})), CustomMode(kOldDb))).action,
            KeyWriteAction::kDelete);
}

TEST(KeyWrites, CustomModeSkipsSignatureAndStampOnly) {
  const Record digests = SignatureList(EFI_CERT_SHA256_GUID, {Digest(7)});
  // 2030 lies after the 2026 stamp written in custom mode and before the 2031 stamp tried outside
  // it. The first write therefore shows that the stamp check is skipped, and the second can fail
  // only for its signature.
  const StampedValue later{kDbLists, Stamp(2030, 1, 1)};
  const KeyWriteDecision written =
      Must(DecideKeyWrite(Request(u"db", Unsigned(Stamp(2026, 1, 1), digests)), CustomMode(later)));
  // Without the append flag the write replaces the value, so nothing of kDbLists remains.
  EXPECT_EQ(ToVector(written.value.View()), digests);
  // The stored stamp may move backwards in custom mode: it becomes the write's own, not the later
  // of the two.
  EXPECT_EQ(written.stamp.Year, 2026);
  // The same write outside custom mode.
  EXPECT_EQ(DecideKeyWrite(Request(u"db", Unsigned(Stamp(2031, 1, 1), digests)), UserMode(later)).Status(),
            EFI_SECURITY_VIOLATION);
  // The header and the lists are still checked.
  Record nanosecond = Unsigned(Stamp(2026, 1, 1), digests);
  // The time stamp is the first member of the header, so an offset within EFI_TIME is also the
  // offset within the write.
  nanosecond[offsetof(EFI_TIME, Nanosecond)] = 1;
  EXPECT_EQ(DecideKeyWrite(Request(u"db", nanosecond), CustomMode()).Status(), EFI_SECURITY_VIOLATION);
  // The digest list is well formed and would do for db, but a KEK may not hold digests.
  EXPECT_EQ(DecideKeyWrite(Request(u"KEK", Unsigned(Stamp(2026, 1, 1), digests)), CustomMode()).Status(),
            EFI_INVALID_PARAMETER);
}

TEST(KeyWrites, RefuseHeadersThatAreNotRightWithSecurityViolation) {
  const Record lists = SignatureList(EFI_CERT_SHA256_GUID, {Digest(7)});
  const Record good = Unsigned(Stamp(2026, 1, 1), lists);
  // Changes one byte in a fresh copy of the good write, so each case has a single fault; at()
  // throws if an offset lies outside the write.
  auto changed = [&](size_t offset, uint8_t value) {
    Record write = good;
    write.at(offset) = value;
    return write;
  };
  // The certificate starts at byte 16, behind EFI_TIME, with its length first. In the good write
  // that length is 24 + 2 = 26. Setting its third byte to 1 makes it 65562, far past the end, and
  // setting its first byte to 23 puts it one below the 24-byte certificate header. The full header
  // is 16 + 24 = 40 bytes, so 39 is one short.
  constexpr size_t kCertificate = offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo);
  const struct {
    const char* what;
    Record write;
  } cases[] = {
      {"shorter than the header", Record(good.begin(), good.begin() + 39)},
      {"Pad1", changed(offsetof(EFI_TIME, Pad1), 1)},
      {"Nanosecond", changed(offsetof(EFI_TIME, Nanosecond) + 3, 1)},
      {"TimeZone", changed(offsetof(EFI_TIME, TimeZone), 1)},
      {"Daylight", changed(offsetof(EFI_TIME, Daylight), 1)},
      {"Pad2", changed(offsetof(EFI_TIME, Pad2), 1)},
      {"revision", changed(kCertificate + offsetof(WIN_CERTIFICATE, wRevision), 0x01)},
      {"certificate type", changed(kCertificate + offsetof(WIN_CERTIFICATE, wCertificateType), 0x02)},
      {"certificate GUID", changed(kCertificate + offsetof(WIN_CERTIFICATE_UEFI_GUID, CertType), 0)},
      {"length past the end", changed(kCertificate + 2, 1)},
      {"length below the header", changed(kCertificate, 23)},
  };
  for (const auto& test : cases) {
    // Custom and setup mode ask for no signer on db, so the header is the only thing left that can
    // be refused.
    EXPECT_EQ(DecideKeyWrite(Request(u"db", test.write), CustomMode()).Status(), EFI_SECURITY_VIOLATION) << test.what;
    EXPECT_EQ(DecideKeyWrite(Request(u"db", test.write), SetupMode()).Status(), EFI_SECURITY_VIOLATION) << test.what;
  }
  // The unchanged write passes, which ties each refusal above to its one changed byte.
  EXPECT_OK(DecideKeyWrite(Request(u"db", good), CustomMode()));
  // A header without certificate data, as the key pages write in custom mode, is enough where no signer is asked for.
  const Record bare = Unsigned(Stamp(2026, 1, 1), lists, {});
  // With no certificate data the length is exactly 24, the smallest allowed, and the lists begin
  // at byte 40.
  EXPECT_OK(DecideKeyWrite(Request(u"db", bare), CustomMode()));
  EXPECT_OK(DecideKeyWrite(Request(u"db", bare), SetupMode()));
  EXPECT_EQ(DecideKeyWrite(Request(u"db", bare), UserMode()).Status(), EFI_SECURITY_VIOLATION);
  // A PKCS#7 that is no signature, or a signed write whose bytes changed.
  EXPECT_EQ(DecideKeyWrite(Request(u"db", good), UserMode()).Status(), EFI_SECURITY_VIOLATION);
  Record tampered = ToVector(BytesOf(kDbByKek));
  // Flips one bit 100 bytes into the PKCS#7 data. The header and the lists stay well formed, so
  // only the signature check can notice.
  tampered[sizeof(EFI_VARIABLE_AUTHENTICATION_2) + 100] ^= 1;
  EXPECT_EQ(DecideKeyWrite(Request(u"db", tampered), UserMode()).Status(), EFI_SECURITY_VIOLATION);
}

TEST(KeyWrites, GiveTheStatusOfAttributesNamesAndListsBeforeTheSignature) {
  const Bytes db = BytesOf(kDbByKek);
  // 0x07 lacks time-based authentication and is a security violation. The next two carry it but
  // are invalid: 0x23 lacks runtime access, and 0x37 adds 0x10, the older authenticated-write
  // flag.
  EXPECT_EQ(DecideKeyWrite(Request(u"db", db, 0x07), UserMode()).Status(), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(DecideKeyWrite(Request(u"db", db, 0x23), UserMode()).Status(), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DecideKeyWrite(Request(u"db", db, 0x37), UserMode()).Status(), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DecideKeyWrite({u"db", EFI_GLOBAL_VARIABLE, kWrite, db}, UserMode()).Status(), EFI_UNSUPPORTED);
  EXPECT_EQ(DecideKeyWrite({u"dbr", EFI_IMAGE_SECURITY_DATABASE_GUID, kWrite, db}, UserMode()).Status(),
            EFI_UNSUPPORTED);
  // Names must match as a whole: beginning with PK is not enough.
  EXPECT_EQ(DecideKeyWrite({u"PKDefault", EFI_GLOBAL_VARIABLE, kWrite, db}, UserMode()).Status(), EFI_UNSUPPORTED);
  // The signed header in front of a list that is malformed: the list's status, and nothing signed goes unchecked.
  const Bytes header = db.first(db.size() - kDbLists.size());
  // A list size of 29 leaves one byte behind the 28-byte header for a 48-byte entry. The signature
  // does not cover these lists either, so EFI_INVALID_PARAMETER shows that the lists are checked
  // first.
  Record malformed = ToVector(header) + SignatureList(EFI_CERT_SHA256_GUID, {Digest(1)}, {.list_size = 29});
  EXPECT_EQ(DecideKeyWrite(Request(u"db", malformed), UserMode()).Status(), EFI_INVALID_PARAMETER);
  Record truncated = ToVector(db);
  // Losing the last byte makes the last list's size run one past the end.
  truncated.pop_back();
  EXPECT_EQ(DecideKeyWrite(Request(u"db", truncated), UserMode()).Status(), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace lumvo::tests
