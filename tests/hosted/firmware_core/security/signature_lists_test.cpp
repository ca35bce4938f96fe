// Signature lists: the checked walk, what each key variable may hold, and appends that drop what is there.
#include "firmware_core/security/signature_lists.h"

#include "tests/hosted/firmware_core/security/fixtures.h"
#include "tests/hosted/firmware_core/security/library_crypto.h"
#include "tests/hosted/firmware_core/security/records.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using firmware_core::security::AppendNewEntries;
using firmware_core::security::CertificatesIn;
using firmware_core::security::KeyVariable;
using firmware_core::security::ParseSignatureLists;
using namespace key_fixtures;

// Supplies the crypto that the check needs to tell real certificates from other bytes.
Result<void> CheckKeyLists(KeyVariable variable, Bytes lists) {
  return firmware_core::security::CheckKeyLists(variable, lists, LibraryCrypto());
}

// 28 bytes of header and two entries of 16 + 32 bytes, 124 in all. The Digest() temporaries live
// until the end of the statement, by which time SignatureList has copied their bytes.
const Record kDigestList = SignatureList(EFI_CERT_SHA256_GUID, {Digest(1), Digest(2)});
const Record kPkList = SignatureList(EFI_CERT_X509_GUID, {kPk});

TEST(SignatureLists, WalkEveryListAndEntry) {
  // The third list's entries hold a 48-byte SHA-384 hash and a 16-byte time, hence 48 + 16.
  const Record lists = kDigestList + kPkList + SignatureList(EFI_CERT_X509_SHA384_GUID, {Digest(9, 48 + 16)});
  const auto parsed = Must(ParseSignatureLists(lists));
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[0].Count(), 2u);
  // DataOf gives an entry's data without the owner GUID in front of it.
  EXPECT_EQ(ToVector(parsed[0].DataOf(1)), Digest(2));
  EXPECT_EQ(ToVector(parsed[1].DataOf(0)), ToVector(kPk));
  EXPECT_EQ(parsed[2].type, EFI_CERT_X509_SHA384_GUID);
  // Empty input is a valid value with no lists, not an error.
  EXPECT_TRUE(Must(ParseSignatureLists({})).empty());
  const auto certificates = Must(CertificatesIn(lists));
  // Only the X.509 list yields a certificate; the list of certificate hashes does not, though its
  // type also names X.509.
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(ToVector(certificates[0]), ToVector(kPk));
}

TEST(SignatureLists, RefuseEverySizeThatDoesNotAddUp) {
  const Record one_digest = SignatureList(EFI_CERT_SHA256_GUID, {Digest(1)});
  // A sound list of one digest is 28 + 48 = 76 bytes. So 28 + 49 claims one byte too many, 28 + 47
  // cuts the entry short, and 28 leaves no entry. A type header of 16 in a list of 40 ends at 44,
  // past the list. The sizes of zero and 0xFFFF'FFFF must be refused before they are divided by or
  // added to an offset.
  const struct {
    const char* what;
    Record lists;
  } cases[] = {
      {"shorter than a header", Record(kDigestList.begin(), kDigestList.begin() + 27)},
      {"list size below the header's", SignatureList(EFI_CERT_SHA256_GUID, {Digest(1)}, {.list_size = 20})},
      {"list size past the end", SignatureList(EFI_CERT_SHA256_GUID, {Digest(1)}, {.list_size = 28 + 49})},
      {"no entries", SignatureList(EFI_CERT_SHA256_GUID, {Digest(1)}, {.list_size = 28})},
      {"part of an entry", SignatureList(EFI_CERT_SHA256_GUID, {Digest(1)}, {.list_size = 28 + 47})},
      {"digest entry of the wrong size", SignatureList(EFI_CERT_SHA256_GUID, {Digest(1, 31)})},
      {"entry size zero", SignatureList(EFI_CERT_SHA256_GUID, {Digest(1)}, {.entry_size = 0})},
      {"certificate entry size zero", SignatureList(EFI_CERT_X509_GUID, {kPk}, {.entry_size = 0})},
      {"certificate entry larger than the list", SignatureList(EFI_CERT_X509_GUID, {kPk}, {.entry_size = 0xFFFF'FFFF})},
      {"list size that wraps", SignatureList(EFI_CERT_SHA256_GUID, {Digest(1)}, {.list_size = 0xFFFF'FFFF})},
      {"a type's header where the type has none", SignatureList(EFI_CERT_SHA256_GUID, {Digest(1)}, {.header_size = 4})},
      {"type header past the list", SignatureList(EFI_CERT_X509_GUID, {kPk}, {.list_size = 40, .header_size = 16})},
      {"certificate entry of only an owner", SignatureList(EFI_CERT_X509_GUID, {Bytes{}})},
      {"an unknown type", SignatureList("01234567-89AB-CDEF-0123-456789ABCDEF"_guid, {Digest(1)})},
      {"a good list, then bytes", one_digest + Record{1, 2, 3}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(ParseSignatureLists(test.lists).Status(), EFI_INVALID_PARAMETER) << test.what;
    // The check for a key variable must give the walk's refusal unchanged.
    EXPECT_EQ(CheckKeyLists(KeyVariable::kDbx, test.lists).Status(), EFI_INVALID_PARAMETER) << test.what;
  }
}

TEST(SignatureLists, HoldWhatEachKeyVariableMay) {
  const Record rsa_key = SignatureList(EFI_CERT_RSA2048_GUID, {Digest(3, 256)});
  // The type and sizes are right, so the walk accepts this list; only parsing the 100 bytes as a
  // certificate shows that they are not one.
  const Record not_a_certificate = SignatureList(EFI_CERT_X509_GUID, {Digest(4, 100)});
  // The same list can be right for one variable and wrong for another: the RSA key is refused in
  // PK and taken in KEK, and digests are refused in both but taken in db. An empty PK must pass,
  // since a delete carries no lists.
  const struct {
    const char* what;
    KeyVariable variable;
    Record lists;
    EFI_STATUS status;
  } cases[] = {
      {"PK of one certificate", KeyVariable::kPk, kPkList, EFI_SUCCESS},
      {"PK of nothing (a delete)", KeyVariable::kPk, {}, EFI_SUCCESS},
      {"PK of two lists", KeyVariable::kPk, kPkList + SignatureList(EFI_CERT_X509_GUID, {kKek}), EFI_INVALID_PARAMETER},
      {"PK of a digest", KeyVariable::kPk, SignatureList(EFI_CERT_SHA256_GUID, {Digest(1)}), EFI_INVALID_PARAMETER},
      {"PK of a key", KeyVariable::kPk, rsa_key, EFI_INVALID_PARAMETER},
      {"KEK of certificates and a key", KeyVariable::kKek, kPkList + rsa_key + kPkList, EFI_SUCCESS},
      {"KEK of a digest", KeyVariable::kKek, kPkList + kDigestList, EFI_INVALID_PARAMETER},
      {"db of digests and certificates", KeyVariable::kDb, kDigestList + kPkList, EFI_SUCCESS},
      {"db of bytes named a certificate", KeyVariable::kDb, not_a_certificate, EFI_INVALID_PARAMETER},
      {"dbt of bytes named a certificate", KeyVariable::kDbt, kDigestList + not_a_certificate, EFI_INVALID_PARAMETER},
      {"KEK of bytes named a certificate", KeyVariable::kKek, not_a_certificate, EFI_INVALID_PARAMETER},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(CheckKeyLists(test.variable, test.lists).Status(), test.status) << test.what;
  }
  // Two certificates of one size in a list are rare, but a PK of them is still two.
  const Record same_size = SignatureList(EFI_CERT_X509_GUID, {kPk, kPk});
  // The repeated certificate is no reason to refuse db: this check does not look for duplicates.
  EXPECT_OK(CheckKeyLists(KeyVariable::kDb, same_size));
  // For PK the entries must be counted, not just the lists, because this is one list with two
  // entries.
  EXPECT_EQ(CheckKeyLists(KeyVariable::kPk, same_size).Status(), EFI_INVALID_PARAMETER);
}

TEST(SignatureLists, AppendOnlyWhatIsNotThere) {
  const Record stored = kDigestList + kPkList;
  // The first digest is there, the third is new; the certificate is there; the second list adds a new owner's copy.
  const Record added = SignatureList(EFI_CERT_SHA256_GUID, {Digest(1), Digest(3), Digest(3)}) + kPkList;
  Record other_owner = SignatureList(EFI_CERT_SHA256_GUID, {Digest(2)});
  // The byte behind the 28-byte list header is the first of the owner GUID. Digest(2) is already
  // stored, so only the changed owner makes this entry new.
  other_owner[sizeof(EFI_SIGNATURE_LIST)] ^= 0xFF;
  const Buffer merged = Must(AppendNewEntries(stored, added + other_owner));
  // Of the three digests added only one Digest(3) remains, in a list whose size shrinks from 172
  // to 76 bytes. The certificate list, with nothing new in it, disappears instead of staying
  // behind empty.
  EXPECT_EQ(ToVector(merged.View()), stored + SignatureList(EFI_CERT_SHA256_GUID, {Digest(3)}) + other_owner);
  // The same digest under another type is another entry.
  const Record as_x509_hash = SignatureList(EFI_CERT_X509_SHA256_GUID, {Digest(1, 48)});
  // The entry's first 32 bytes equal the stored Digest(1); a 16-byte time follows them in this
  // type.
  EXPECT_EQ(ToVector(Must(AppendNewEntries(stored, as_x509_hash)).View()), stored + as_x509_hash);
  EXPECT_EQ(ToVector(Must(AppendNewEntries(stored, stored)).View()), stored);
  // Repeats within the added lists are dropped even when nothing is stored yet, so Digest(3)
  // appears once.
  EXPECT_EQ(ToVector(Must(AppendNewEntries({}, added)).View()),
            SignatureList(EFI_CERT_SHA256_GUID, {Digest(1), Digest(3)}) + kPkList);
}

}  // namespace
}  // namespace lumvo::tests
