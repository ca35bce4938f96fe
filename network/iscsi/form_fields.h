// The settings of an attempt as the setup pages and the keywords show them: their texts, and one table of the fields
// with their place in the form's store, their limits and the checks and messages of a change. The pages and the
// keywords both change an attempt only through ApplyAttemptField, so a value refused on one is refused on the other.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "base/hii/text_table.h"
#include "network/iscsi/attempt_record.h"
#include "network/iscsi/form_data.h"
#include "uefi/hii/forms.h"

namespace lumvo::network::iscsi {

// ---- Texts of the fields.

inline constexpr size_t kIsidTextDigits = 12;
// Twelve upper-case hexadecimal digits, two for each byte.
void FormatIsidText(const uint8_t (&isid)[6], std::span<CHAR16, kFormIsidLength> text);
// Six or twelve characters, of which the last six give the last three bytes (a pair that is not hexadecimal gives
// 0); the first three bytes stay. EFI_INVALID_PARAMETER for another length, and then nothing changes.
Result<void> DecodeIsidText(Text text, uint8_t (&isid)[6]);

// Up to four groups of one to four hexadecimal digits between '-', each the next two bytes, big-endian; the rest 0.
// EFI_INVALID_PARAMETER for anything else, and then nothing changes.
Result<void> ParseLunText(Text text, uint8_t (&lun)[8]);
// The four groups in upper-case hexadecimal without leading zeros, joined by '-'.
void FormatLunText(const uint8_t (&lun)[8], std::span<CHAR16, kFormLunLength> text);

// "%d.%d.%d.%d" from the first four bytes, or IPv6 groups in lower case with the first run of zero groups as "::".
// Cut to the text's size, always terminated.
void FormatIscsiIpText(const uint8_t (&address)[16], bool ipv6, std::span<CHAR16> text);
// The same of an IPv4 address alone, such as the first four bytes of an address field.
void FormatIscsiIpv4Text(std::span<const uint8_t, 4> address, std::span<CHAR16> text);

// By an attempt's IP mode or what an automatic one was configured for: IPv4 for kIpModeIpv4 and kAutoConfiguredIpv4,
// IPv6 for kIpModeIpv6 and kAutoConfiguredIpv6, either for kIpModeAutomatic; EFI_INVALID_PARAMETER for other modes
// and texts. An IPv4 address fills the first four bytes.
Result<void> ParseAsciiIpByMode(AsciiText text, uint8_t mode, uint8_t (&address)[16]);
// IPv4 neither 0.0.0.0 nor 255.255.255.255; IPv6 neither multicast, nor ::, nor ::1; no other mode.
bool IsUsableIscsiAddress(const uint8_t (&address)[16], uint8_t mode);

// ---- The fields.

enum class AttemptField : uint8_t {
  kName,
  kMode,
  kIpMode,
  kRetryCount,
  kTimeout,
  kInitiatorDhcp,
  kTargetDhcp,
  kPort,
  kAuthentication,
  kChapType,
  kIsid,
  kInitiatorAddress,
  kSubnetMask,
  kGateway,
  kTargetName,
  kTargetAddress,
  kLun,
  kChapName,
  kChapSecret,
  kReverseChapName,
  kReverseChapSecret,
};

struct AttemptFieldSpec {
  AttemptField field;
  AsciiText keyword;                 // A format whose one number is the attempt's index.
  EFI_QUESTION_ID keyword_question;  // Of attempt 0: attempt n's is this + n.
  size_t keyword_offset;             // Of attempt 1 in the keyword area.
  size_t keyword_stride;             // From one attempt's value to the next.
  size_t width;                      // In bytes: 1 or 2 for numbers, else a text of width / 2 characters.
  uint32_t minimum;                  // Of a number, or a text's length.
  uint32_t maximum;
  bool read_only;

  bool IsText() const { return width > sizeof(uint16_t); }
  size_t KeywordOffset(uint8_t attempt_index) const { return keyword_offset + keyword_stride * (attempt_index - 1); }
};

inline constexpr size_t kKeywordTextsOffset = offsetof(ISCSI_CONFIG_IFR_NVDATA, KeywordTexts);
inline constexpr size_t kKeywordTextsStride = sizeof(ISCSI_KEYWORD_TEXTS);

// The DHCP keywords' questions are moved past the per-attempt entries of the main page (0xA001 to 0xA008), which
// they would otherwise share.
inline constexpr std::array<AttemptFieldSpec, 21> kAttemptFields{{
    {AttemptField::kName, "iSCSIAttemptName:%d", 0x9F13, 3860, 24, 24, 0, 12, true},
    {AttemptField::kMode, "iSCSIBootEnable:%d", 0x9FD3, 4052, 1, 1, 0, 2, false},
    {AttemptField::kIpMode, "iSCSIIpAddressType:%d", 0x9FDB, 4060, 1, 1, 0, 2, false},
    {AttemptField::kRetryCount, "iSCSIConnectRetry:%d", 0x9FE3, 4068, 1, 1, 0, 16, false},
    {AttemptField::kTimeout, "iSCSIConnectTimeout:%d", 0x9FEB, 4076, 2, 2, 100, 20000, false},
    {AttemptField::kInitiatorDhcp, "iSCSIInitiatorInfoViaDHCP:%d", 0xA6B3, 4092, 1, 1, 0, 1, false},
    {AttemptField::kTargetDhcp, "iSCSITargetInfoViaDHCP:%d", 0xA6BB, 4100, 1, 1, 0, 1, false},
    {AttemptField::kPort, "iSCSITargetTcpPort:%d", 0xA00B, 4108, 2, 2, 0, 65535, false},
    {AttemptField::kAuthentication, "iSCSIAuthenticationMethod:%d", 0xA01B, 4124, 1, 1, 0, 1, false},
    {AttemptField::kChapType, "iSCSIChapType:%d", 0xA023, 4132, 1, 1, 0, 1, false},
    {AttemptField::kIsid, "iSCSIISID:%d", 0xA02B, kKeywordTextsOffset + offsetof(ISCSI_KEYWORD_TEXTS, Isid),
     kKeywordTextsStride, 26, 6, 13, false},
    {AttemptField::kInitiatorAddress, "iSCSIInitiatorIpAddress:%d", 0xA045,
     kKeywordTextsOffset + offsetof(ISCSI_KEYWORD_TEXTS, InitiatorAddress), kKeywordTextsStride, 32, 7, 16, false},
    {AttemptField::kSubnetMask, "iSCSIInitiatorNetmask:%d", 0xA065,
     kKeywordTextsOffset + offsetof(ISCSI_KEYWORD_TEXTS, SubnetMask), kKeywordTextsStride, 32, 7, 16, false},
    {AttemptField::kGateway, "iSCSIInitiatorGateway:%d", 0xA085,
     kKeywordTextsOffset + offsetof(ISCSI_KEYWORD_TEXTS, Gateway), kKeywordTextsStride, 32, 7, 16, false},
    {AttemptField::kTargetName, "iSCSITargetName:%d", 0xA0A5,
     kKeywordTextsOffset + offsetof(ISCSI_KEYWORD_TEXTS, TargetName), kKeywordTextsStride, 448, 4, 223, false},
    {AttemptField::kTargetAddress, "iSCSITargetIpAddress:%d", 0xA265,
     kKeywordTextsOffset + offsetof(ISCSI_KEYWORD_TEXTS, TargetAddress), kKeywordTextsStride, 510, 2, 40, false},
    {AttemptField::kLun, "iSCSILUN:%d", 0xA463, kKeywordTextsOffset + offsetof(ISCSI_KEYWORD_TEXTS, Lun),
     kKeywordTextsStride, 42, 1, 20, false},
    {AttemptField::kChapName, "iSCSIChapUsername:%d", 0xA48D,
     kKeywordTextsOffset + offsetof(ISCSI_KEYWORD_TEXTS, ChapName), kKeywordTextsStride, 254, 0, 126, false},
    {AttemptField::kChapSecret, "iSCSIChapSecret:%d", 0xA58B,
     kKeywordTextsOffset + offsetof(ISCSI_KEYWORD_TEXTS, ChapSecret), kKeywordTextsStride, 34, 12, 16, false},
    {AttemptField::kReverseChapName, "iSCSIReverseChapUsername:%d", 0xA5AD,
     kKeywordTextsOffset + offsetof(ISCSI_KEYWORD_TEXTS, ReverseChapName), kKeywordTextsStride, 254, 0, 126, false},
    {AttemptField::kReverseChapSecret, "iSCSIReverseChapSecret:%d", 0xA6AB,
     kKeywordTextsOffset + offsetof(ISCSI_KEYWORD_TEXTS, ReverseChapSecret), kKeywordTextsStride, 34, 12, 16, false},
}};

const AttemptFieldSpec& SpecOf(AttemptField field);

struct AttemptFieldAt {
  const AttemptFieldSpec* spec;
  uint8_t attempt_index;  // 1 to 8.
};
// The field and attempt whose value begins at the offset of the keyword area; none for any other offset.
std::optional<AttemptFieldAt> FindAttemptFieldAt(size_t offset);

// What a change comes as: a number, or a text read within its field.
struct FieldValue {
  uint32_t number = 0;
  Text text;
};

// The result of a change. A refusal carries its message for a pop-up; `stored` says whether the attempt changed.
struct FieldOutcome {
  EFI_STATUS status = EFI_SUCCESS;
  std::optional<TextId> message;
  bool stored = false;

  bool Refused() const { return status != EFI_SUCCESS; }
};

// Checks one changed setting against the attempt and stores it there when it passes. A refused value leaves the
// attempt as it was. A CHAP secret given empty, as the pages and the keywords show it, keeps the stored one.
// The mode's effect on the driver's counters is the caller's.
FieldOutcome ApplyAttemptField(IscsiAttemptRecord& attempt, AttemptField field, const FieldValue& value);

// The checks of "Save Changes" that concern how an enabled attempt's fields fit together, in their order.
FieldOutcome CheckAttemptForSave(const IscsiAttemptRecord& attempt);

// Narrows a text of printable ASCII characters into a field with its terminator; EFI_INVALID_PARAMETER for any other
// character or a text that does not fit, and then the field is unchanged.
template <size_t size>
Result<void> NarrowIntoField(char (&field)[size], Text text) {
  if (text.size() >= size) return EFI_INVALID_PARAMETER;
  char narrowed[size]{};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < u' ' || text[i] > u'~') return EFI_INVALID_PARAMETER;
    narrowed[i] = static_cast<char>(text[i]);
  }
  MemoryMove(MutableBytesOf(field), BytesOf(narrowed));
  return {};
}

// Writes the text into a UCS-2 field, cut to fit and terminated.
void CopyToWideField(AsciiText text, std::span<CHAR16> field);

}  // namespace lumvo::network::iscsi
