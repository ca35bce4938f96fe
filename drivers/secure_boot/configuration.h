// The names that the secure-boot key pages share: the form set's buffer store, its forms and questions, and the
// variables and vendors of the keys and modes.
#pragma once

#include "base/text/text.h"
#include "uefi/hii/forms.h"
#include "uefi/runtime_services.h"
#include "uefi/signature_lists.h"

namespace lumvo::drivers::secure_boot {

inline constexpr EFI_GUID SecureBootFormsGuid = "5DAF50A5-EA81-4DE2-8F9B-CABDA9CF5C14"_guid;
// The image's own file name, under which the running driver is installed on its image handle.
inline constexpr EFI_GUID DriverInstanceGuid = "F0E6A44F-7195-41C3-AC64-54F202CD0A21"_guid;
inline constexpr EFI_GUID SecureBootEnableVendorGuid = "F0A30BC7-AF08-4556-99C4-001009C93A44"_guid;
inline constexpr EFI_GUID CustomModeVendorGuid = "C076EC0C-7028-4399-A072-71EE5C448B9F"_guid;
// The certificate type of an image signature made of an RSA-2048 key and a SHA-256 digest.
inline constexpr EFI_GUID EFI_CERT_TYPE_RSA2048_SHA256_GUID = "A7717414-C616-4977-9420-844712A735BF"_guid;

inline constexpr TerminatedText kStoreName = u"SECUREBOOT_CONFIGURATION";
inline constexpr TerminatedText kSecureBootEnableName = u"SecureBootEnable";
inline constexpr TerminatedText kCustomModeName = u"CustomMode";
inline constexpr TerminatedText kSetupModeName = u"SetupMode";
inline constexpr TerminatedText kSecureBootName = u"SecureBoot";
inline constexpr TerminatedText kPkName = u"PK";
inline constexpr TerminatedText kKekName = u"KEK";
inline constexpr TerminatedText kDbName = u"db";
inline constexpr TerminatedText kDbxName = u"dbx";
inline constexpr TerminatedText kDbtName = u"dbt";

inline constexpr uint8_t kSecureBootEnabled = 1;
inline constexpr uint8_t kSecureBootDisabled = 0;
inline constexpr uint8_t kStandardSecureBootMode = 0;
inline constexpr uint8_t kCustomSecureBootMode = 1;
inline constexpr uint8_t kUserMode = 0;
inline constexpr uint8_t kSetupMode = 1;

// What a file chosen on an enrolment page is taken for.
enum class EnrolFileKind : uint8_t { kNone = 0, kDerCertificate = 1, kPeImage = 2, kTimeBasedAuth = 3 };

// How a certificate is revoked in dbx: by the digest of its to-be-signed part, or whole.
enum class DbxCertificateFormat : uint8_t { kSha256 = 1, kSha384 = 2, kSha512 = 3, kWholeCertificate = 4 };

// The form set's buffer store.
struct [[gnu::packed]] SecureBootConfiguration {
  static constexpr size_t kGuidTextCapacity = 37;

  uint8_t attempt_secure_boot;
  uint8_t hide_secure_boot;  // While the platform is in setup mode.
  CHAR16 owner_guid_text[kGuidTextCapacity];
  uint8_t physical_presence;
  uint8_t secure_boot_mode;
  uint8_t delete_pk;
  uint8_t has_pk;
  uint8_t always_revocation;
  uint8_t certificate_format;  // A DbxCertificateFormat.
  EFI_HII_DATE revocation_date;
  EFI_HII_TIME revocation_time;
  uint8_t file_kind;  // An EnrolFileKind, of the file chosen for dbx.
  uint8_t unused[2];
  uint32_t list_count;
  uint32_t checked_count;
};
static_assert(sizeof(SecureBootConfiguration) == 100);
static_assert(offsetof(SecureBootConfiguration, physical_presence) == 0x4C);
static_assert(offsetof(SecureBootConfiguration, revocation_date) == 0x52);
static_assert(offsetof(SecureBootConfiguration, revocation_time) == 0x56);
static_assert(offsetof(SecureBootConfiguration, file_kind) == 0x59);
static_assert(offsetof(SecureBootConfiguration, list_count) == 0x5C);
static_assert(offsetof(SecureBootConfiguration, checked_count) == 0x60);

inline constexpr EFI_VARSTORE_ID kStoreId = 1;

enum FormId : EFI_FORM_ID {
  kMainForm = 1,
  kOptionsForm = 2,
  kPkOptionsForm = 3,
  kKekOptionsForm = 4,
  kDbOptionsForm = 5,
  kDbxOptionsForm = 6,
  kEnrollPkForm = 7,
  kEnrollKekForm = 9,
  kDeleteKekForm = 0xA,
  kEnrollDbForm = 0xB,
  kDeleteDbForm = 0xC,
  kEnrollDbxForm = 0xD,
  kDbtOptionsForm = 0x14,
  kEnrollDbtForm = 0x15,
  kDeleteDbtForm = 0x16,
  kDeleteListsForm = 0x17,
  kDeleteDataForm = 0x18,
};

enum QuestionId : EFI_QUESTION_ID {
  kEnrollKekQuestion = 1,
  kEnrollDbQuestion = 2,
  kEnrollDbxQuestion = 3,
  kEnrollDbtQuestion = 4,
  kCertificateFormatQuestion = 5,
  kAlwaysRevocationQuestion = 6,
  kEnrollPkFileQuestion = 7,
  kRevocationDateQuestion = 8,
  kEnrollKekFileQuestion = 9,
  kRevocationTimeQuestion = 0xA,
  kEnrollDbFileQuestion = 0xB,
  kDeleteDbQuestion = 0xC,
  kEnrollDbxFileQuestion = 0xD,
  kFileKindQuestion = 0xE,
  kCheckedCountQuestion = 0xF,
  kListCountQuestion = 0x10,
  kHideSecureBootQuestion = 0x11,
  kHasPkQuestion = 0x12,
  kPhysicalPresenceQuestion = 0x13,
  kEnrollDbtFileQuestion = 0x15,
  kDeleteDbtQuestion = 0x16,
  kAttemptSecureBootQuestion = 0x1000,
  kSecureBootModeQuestion = 0x1001,
  kCommitDbQuestion = 0x1002,
  kDiscardDbQuestion = 0x1003,
  kCommitPkQuestion = 0x1004,
  kDiscardPkQuestion = 0x1005,
  kCommitKekQuestion = 0x1008,
  kDiscardKekQuestion = 0x1009,
  kCommitDbxQuestion = 0x100A,
  kDiscardDbxQuestion = 0x100B,
  kCommitDbtQuestion = 0x100D,
  kDiscardDbtQuestion = 0x100E,
  kDeleteDbxQuestion = 0x100F,
  kResetKeysQuestion = 0x1010,
  kCustomOptionsQuestion = 0x1100,
  kPkOptionsQuestion = 0x1101,
  kKekOptionsQuestion = 0x1102,
  kDbOptionsQuestion = 0x1103,
  kDbxOptionsQuestion = 0x1104,
  kDeletePkQuestion = 0x1105,
  kEnrollPkQuestion = 0x1106,
  kDeleteKekQuestion = 0x1108,
  kKekOwnerQuestion = 0x110A,
  kDbOwnerQuestion = 0x110B,
  kDbxOwnerQuestion = 0x110C,
  kDbtOptionsQuestion = 0x110D,
  kDbtOwnerQuestion = 0x110E,
  kDeleteAllListsQuestion = 0x110F,
  kDeleteAllDataQuestion = 0x1110,
  kDeleteCheckedDataQuestion = 0x1111,
};

// Each range of generated questions holds at most this many, so that one never runs into the next.
inline constexpr size_t kGeneratedQuestions = 0x1000;
inline constexpr EFI_QUESTION_ID kKekEntryQuestions = 0x2000;
inline constexpr EFI_QUESTION_ID kDbEntryQuestions = 0x3000;
inline constexpr EFI_QUESTION_ID kListQuestions = 0x4000;
inline constexpr EFI_QUESTION_ID kDbtEntryQuestions = 0x5000;
inline constexpr EFI_QUESTION_ID kDataQuestions = 0x6000;

// The labels between which pages are generated; every section ends at the same label.
enum Label : uint16_t {
  kDeleteKekLabel = 0x1200,
  kDeleteDbLabel = 0x1201,
  kListsLabel = 0x1202,
  kDeleteDbtLabel = 0x1203,
  kDataLabel = 0x1204,
  kListButtonsLabel = 0x1300,
  kEndLabel = 0xFFFF,
};

}  // namespace lumvo::drivers::secure_boot
