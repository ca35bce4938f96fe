// The texts of an attempt's settings and the checks of a change, shared by the setup pages and the keywords.
#include "network/iscsi/form_fields.h"

#include <algorithm>
#include <cstring>

#include "base/net/address.h"
#include "base/print/decimal.h"
#include "base/text/parse.h"
#include "network/iscsi/attempts.h"
#include "network/iscsi/forms.texts.h"

namespace lumvo::network::iscsi {
namespace {

constexpr char16_t kUpperDigits[] = u"0123456789ABCDEF";
constexpr char16_t kLowerDigits[] = u"0123456789abcdef";
constexpr size_t kLunGroups = 4;
constexpr size_t kLunGroupDigits = 4;
// A target address is read by the IP mode from at most the longest IPv6 text; the rest of a longer one is a URL.
constexpr size_t kTargetAddressParsedLength = kIpv6TextSize;

// Characters appended to a fixed text, the last one kept for the terminator.
class WideWriter {
 public:
  explicit WideWriter(std::span<CHAR16> text) : text_(text) {
    if (!text_.empty()) text_[0] = u'\0';
  }
  void Put(CHAR16 c) {
    if (length_ + 1 >= text_.size()) return;
    text_[length_++] = c;
    text_[length_] = u'\0';
  }
  void PutDecimal(uint32_t value) {
    CHAR16 digits[10];
    const size_t count = WriteDecimal(value, std::span(digits));
    for (size_t index = 0; index < count; ++index) Put(digits[index]);
  }
  // Without leading zeros; 0 as one digit.
  void PutHex(uint32_t value, const char16_t* digits) {
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const uint32_t digit = (value >> shift) & 0xF;
      if (digit == 0 && !started && shift != 0) continue;
      started = true;
      Put(digits[digit]);
    }
  }

 private:
  std::span<CHAR16> text_;
  size_t length_ = 0;
};

FieldOutcome Refuse(TextId message) { return {.status = EFI_INVALID_PARAMETER, .message = message, .stored = false}; }
FieldOutcome Refuse() { return {.status = EFI_INVALID_PARAMETER, .message = std::nullopt, .stored = false}; }
FieldOutcome Stored() { return {.status = EFI_SUCCESS, .message = std::nullopt, .stored = true}; }

Result<uint32_t> ParseIpv4Field(Text text) {
  char ascii[kFormIpTextLength]{};
  TRY(NarrowIntoField(ascii, text));
  return Ipv4ToHost(TRY(ParseAsciiIpv4(FieldText(ascii))));
}

void StoreIpv4(uint8_t (&field)[16], uint32_t address) {
  MemoryZero(MutableBytesOf(field));
  const EFI_IPv4_ADDRESS network = Ipv4ToNetwork(address);
  MemoryMove(MutableBytesOf(field), BytesOf(network));
}

void StoreIpv4(uint8_t (&field)[4], uint32_t address) {
  const EFI_IPv4_ADDRESS network = Ipv4ToNetwork(address);
  MemoryMove(MutableBytesOf(field), BytesOf(network));
}

uint32_t LoadIpv4(const uint8_t* field) { return Ipv4ToHost(Load<EFI_IPv4_ADDRESS>(Bytes(field, 4), 0)); }

bool StaticInitiator(const IscsiAttemptRecord& attempt) {
  return attempt.ip_mode == kIpModeIpv4 && attempt.initiator_info_from_dhcp == 0;
}
bool StaticTarget(const IscsiAttemptRecord& attempt) {
  return attempt.ip_mode < kIpModeAutomatic && attempt.target_info_from_dhcp == 0;
}
bool UsesChap(const IscsiAttemptRecord& attempt) { return attempt.authentication_type == kAuthenticationChap; }
bool UsesMutualChap(const IscsiAttemptRecord& attempt) { return UsesChap(attempt) && attempt.chap_type == kChapMutual; }
bool IsEnabled(const IscsiAttemptRecord& attempt) { return attempt.enabled != kAttemptDisabled; }

FieldOutcome ApplyTargetAddress(IscsiAttemptRecord& attempt, Text text) {
  char url[sizeof(attempt.target_url)]{};
  if (!NarrowIntoField(url, text)) return Refuse(kInvalidTargetIp);
  uint8_t address[16]{};
  const AsciiText parsed = FieldText(url).substr(0, kTargetAddressParsedLength);
  if (ParseAsciiIpByMode(parsed, attempt.ip_mode, address) && IsUsableIscsiAddress(address, attempt.ip_mode)) {
    attempt.dns_mode = 0;
    MemoryMove(MutableBytesOf(attempt.target_address), BytesOf(address));
    return Stored();
  }
  attempt.dns_mode = 1;
  MemoryZero(MutableBytesOf(attempt.target_address));
  std::memcpy(attempt.target_url, url, sizeof(url));
  return Stored();
}

FieldOutcome ApplyTargetName(IscsiAttemptRecord& attempt, Text text) {
  char name[sizeof(attempt.target_name)]{};
  if (text.empty()) {
    if (IsEnabled(attempt)) return Refuse(kEmptyTargetName);
    MemoryZero(MutableBytesOf(attempt.target_name));
    return Stored();
  }
  if (!NarrowIntoField(name, text)) return Refuse(kInvalidIscsiName);
  if (!NormalizeIscsiName(std::span(name, text.size()))) return Refuse(kInvalidIscsiName);
  std::memcpy(attempt.target_name, name, sizeof(name));
  return Stored();
}

template <size_t size>
FieldOutcome ApplyChapName(IscsiAttemptRecord& attempt, char (&field)[size], Text text, TextId invalid) {
  if (text.empty() && IsEnabled(attempt)) return Refuse(invalid);
  if (!NarrowIntoField(field, text)) return Refuse(invalid);
  return Stored();
}

template <size_t size>
FieldOutcome ApplyChapSecret(IscsiAttemptRecord& attempt, char (&field)[size], Text text, TextId length) {
  if (text.empty()) return {};  // Shown empty: the stored secret stays.
  const uint32_t minimum = SpecOf(AttemptField::kChapSecret).minimum;
  if (IsEnabled(attempt) && text.size() < minimum) return Refuse(length);
  if (!NarrowIntoField(field, text)) return Refuse(length);
  return Stored();
}

}  // namespace

void CopyToWideField(AsciiText text, std::span<CHAR16> field) {
  WideWriter writer(field);
  for (char c : text) writer.Put(static_cast<uint8_t>(c));
}

void FormatIsidText(const uint8_t (&isid)[6], std::span<CHAR16, kFormIsidLength> text) {
  WideWriter writer(text);
  for (uint8_t byte : isid) {
    writer.Put(kUpperDigits[byte >> 4]);
    writer.Put(kUpperDigits[byte & 0xF]);
  }
}

Result<void> DecodeIsidText(Text text, uint8_t (&isid)[6]) {
  if (text.size() != kIsidTextDigits && text.size() != kIsidTextDigits / 2) return EFI_INVALID_PARAMETER;
  const Text last = text.substr(text.size() - kIsidTextDigits / 2);
  for (size_t i = 0; i < 3; ++i) {
    const CHAR16 high = last[2 * i];
    const CHAR16 low = last[2 * i + 1];
    const bool hex = high < 0x80 && low < 0x80 && IsHexDigitChar(static_cast<uint8_t>(high)) &&
                     IsHexDigitChar(static_cast<uint8_t>(low));
    isid[3 + i] = hex ? static_cast<uint8_t>(HexDigitValue(static_cast<uint8_t>(high)) << 4 |
                                             HexDigitValue(static_cast<uint8_t>(low)))
                      : 0;
  }
  return {};
}

Result<void> ParseLunText(Text text, uint8_t (&lun)[8]) {
  uint8_t parsed[8]{};
  size_t group = 0;
  size_t digits = 0;
  uint32_t value = 0;
  const auto close_group = [&]() -> bool {
    if (digits == 0 || group == kLunGroups) return false;
    parsed[2 * group] = static_cast<uint8_t>(value >> 8);
    parsed[2 * group + 1] = static_cast<uint8_t>(value);
    ++group;
    digits = 0;
    value = 0;
    return true;
  };
  for (CHAR16 c : text) {
    if (c == u'-') {
      if (!close_group()) return EFI_INVALID_PARAMETER;
      continue;
    }
    if (c >= 0x80 || !IsHexDigitChar(static_cast<uint8_t>(c)) || digits == kLunGroupDigits) {
      return EFI_INVALID_PARAMETER;
    }
    value = value << 4 | HexDigitValue(static_cast<uint8_t>(c));
    ++digits;
  }
  if (!close_group()) return EFI_INVALID_PARAMETER;
  MemoryMove(MutableBytesOf(lun), BytesOf(parsed));
  return {};
}

void FormatLunText(const uint8_t (&lun)[8], std::span<CHAR16, kFormLunLength> text) {
  WideWriter writer(text);
  for (size_t group = 0; group < kLunGroups; ++group) {
    if (group != 0) writer.Put(u'-');
    writer.PutHex(uint32_t{lun[2 * group]} << 8 | lun[2 * group + 1], kUpperDigits);
  }
}

void FormatIscsiIpv4Text(std::span<const uint8_t, 4> address, std::span<CHAR16> text) {
  WideWriter writer(text);
  for (size_t i = 0; i < address.size(); ++i) {
    if (i != 0) writer.Put(u'.');
    writer.PutDecimal(address[i]);
  }
}

void FormatIscsiIpText(const uint8_t (&address)[16], bool ipv6, std::span<CHAR16> text) {
  if (!ipv6) return FormatIscsiIpv4Text(std::span(address).first<4>(), text);
  WideWriter writer(text);
  uint16_t groups[8];
  for (size_t i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
  const uint16_t* run_begin = std::find(std::cbegin(groups), std::cend(groups), 0);
  const auto* run_end = std::find_if(run_begin, std::cend(groups), [](uint16_t group) { return group != 0; });
  for (const auto* group = std::begin(groups); group != std::end(groups); ++group) {
    if (group == run_begin && run_begin != run_end) {
      writer.Put(u':');
      writer.Put(u':');
      group = run_end - 1;
      continue;
    }
    if (group != std::begin(groups) && group != run_end) writer.Put(u':');
    writer.PutHex(*group, kLowerDigits);
  }
}

Result<void> ParseAsciiIpByMode(AsciiText text, uint8_t mode, uint8_t (&address)[16]) {
  const auto as_ipv4 = [&]() -> Result<void> {
    const EFI_IPv4_ADDRESS parsed = TRY(ParseAsciiIpv4(text));
    StoreIpv4(address, Ipv4ToHost(parsed));
    return {};
  };
  const auto as_ipv6 = [&]() -> Result<void> {
    const EFI_IPv6_ADDRESS parsed = TRY(ParseAsciiIpv6(text));
    MemoryMove(MutableBytesOf(address), BytesOf(parsed));
    return {};
  };
  switch (mode) {
    case kIpModeIpv4:
    case kAutoConfiguredIpv4: return as_ipv4();
    case kIpModeIpv6:
    case kAutoConfiguredIpv6: return as_ipv6();
    case kIpModeAutomatic:
      if (as_ipv4()) return {};
      return as_ipv6();
    default: return EFI_INVALID_PARAMETER;
  }
}

bool IsUsableIscsiAddress(const uint8_t (&address)[16], uint8_t mode) {
  if (mode == kIpModeIpv4 || mode == kAutoConfiguredIpv4) {
    const uint32_t ipv4 = LoadIpv4(address);
    return ipv4 != 0 && ipv4 != kIpv4Broadcast;
  }
  if (mode == kIpModeIpv6 || mode == kAutoConfiguredIpv6) {
    return IsIpv6UsableUnicast(Load<EFI_IPv6_ADDRESS>(BytesOf(address), 0));
  }
  return false;
}

const AttemptFieldSpec& SpecOf(AttemptField field) { return kAttemptFields[static_cast<size_t>(field)]; }

std::optional<AttemptFieldAt> FindAttemptFieldAt(size_t offset) {
  for (const AttemptFieldSpec& spec : kAttemptFields) {
    if (offset < spec.keyword_offset) continue;
    const size_t distance = offset - spec.keyword_offset;
    if (distance % spec.keyword_stride != 0 || distance / spec.keyword_stride >= kFormAttemptSlots) continue;
    return AttemptFieldAt{&spec, static_cast<uint8_t>(distance / spec.keyword_stride + 1)};
  }
  return std::nullopt;
}

FieldOutcome ApplyAttemptField(IscsiAttemptRecord& attempt, AttemptField field, const FieldValue& value) {
  const AttemptFieldSpec& spec = SpecOf(field);
  if (spec.read_only) return Refuse();
  if (!spec.IsText() && (value.number < spec.minimum || value.number > spec.maximum)) {
    if (field == AttemptField::kRetryCount) return Refuse(kRetryRange);
    if (field == AttemptField::kTimeout) return Refuse(kTimeoutRange);
    return Refuse();
  }
  const auto number = static_cast<uint8_t>(value.number);
  switch (field) {
    case AttemptField::kName: return Refuse();
    case AttemptField::kMode: attempt.enabled = number; return Stored();
    case AttemptField::kIpMode:
      attempt.ip_mode = number;
      if (number < kIpModeAutomatic) attempt.auto_configured_mode = 0;
      return Stored();
    case AttemptField::kRetryCount: attempt.connect_retry_count = number; return Stored();
    case AttemptField::kTimeout: attempt.connect_timeout = static_cast<uint16_t>(value.number); return Stored();
    case AttemptField::kInitiatorDhcp:
      attempt.initiator_info_from_dhcp = number;
      // The target can come from DHCP only with the initiator's data.
      if (number == 0) attempt.target_info_from_dhcp = 0;
      return Stored();
    case AttemptField::kTargetDhcp:
      if (attempt.ip_mode >= kIpModeAutomatic || attempt.initiator_info_from_dhcp == 0) return Refuse(kIpModeOrDhcp);
      attempt.target_info_from_dhcp = number;
      return Stored();
    case AttemptField::kPort:
      if (!StaticTarget(attempt)) return Refuse(kIpModeOrTargetDhcp);
      attempt.target_port = value.number == 0 ? kDefaultTargetPort : static_cast<uint16_t>(value.number);
      return Stored();
    case AttemptField::kAuthentication: attempt.authentication_type = number; return Stored();
    case AttemptField::kChapType:
      if (!UsesChap(attempt)) return {};
      attempt.chap_type = number;
      return Stored();
    case AttemptField::kIsid:
      if (!DecodeIsidText(value.text, attempt.isid)) return Refuse(kIsidLength);
      return Stored();
    case AttemptField::kInitiatorAddress: {
      if (!StaticInitiator(attempt)) return Refuse(kIpModeOrDhcp);
      const auto address = ParseIpv4Field(value.text);
      const uint32_t mask = LoadIpv4(attempt.subnet_mask);
      if (!address || (mask != 0 && !IsIpv4UnicastInSubnet(*address, mask))) return Refuse(kInvalidAddress);
      StoreIpv4(attempt.local_address, *address);
      return Stored();
    }
    case AttemptField::kSubnetMask: {
      if (!StaticInitiator(attempt)) return Refuse(kIpModeOrDhcp);
      const auto mask = ParseIpv4Field(value.text);
      if (!mask || (*mask != 0 && GetIpv4PrefixLength(*mask) == kIpv4NotContiguous)) return Refuse(kInvalidMask);
      StoreIpv4(attempt.subnet_mask, *mask);
      return Stored();
    }
    case AttemptField::kGateway: {
      if (!StaticInitiator(attempt)) return Refuse(kIpModeOrDhcp);
      const auto gateway = ParseIpv4Field(value.text);
      const uint32_t mask = LoadIpv4(attempt.subnet_mask);
      if (!gateway || (*gateway != 0 && mask != 0 && !IsIpv4UnicastInSubnet(*gateway, mask))) {
        return Refuse(kInvalidGateway);
      }
      StoreIpv4(attempt.gateway, *gateway);
      return Stored();
    }
    case AttemptField::kTargetName:
      if (!StaticTarget(attempt)) return Refuse(kIpModeOrTargetDhcp);
      return ApplyTargetName(attempt, value.text);
    case AttemptField::kTargetAddress:
      if (!StaticTarget(attempt)) return Refuse(kIpModeOrTargetDhcp);
      return ApplyTargetAddress(attempt, value.text);
    case AttemptField::kLun:
      if (!StaticTarget(attempt)) return Refuse(kIpModeOrTargetDhcp);
      if (!ParseLunText(value.text, attempt.boot_lun)) return Refuse(kInvalidLunKeyword);
      return Stored();
    case AttemptField::kChapName:
      if (!UsesChap(attempt)) return Refuse(kCheckAuthentication);
      return ApplyChapName(attempt, attempt.chap_name, value.text, kInvalidChapName);
    case AttemptField::kChapSecret:
      if (!UsesChap(attempt)) return Refuse(kCheckAuthentication);
      return ApplyChapSecret(attempt, attempt.chap_secret, value.text, kChapSecretLength);
    case AttemptField::kReverseChapName:
      if (!UsesMutualChap(attempt)) return Refuse(kCheckChapType);
      return ApplyChapName(attempt, attempt.reverse_chap_name, value.text, kInvalidReverseChapName);
    case AttemptField::kReverseChapSecret:
      if (!UsesMutualChap(attempt)) return Refuse(kCheckChapType);
      return ApplyChapSecret(attempt, attempt.reverse_chap_secret, value.text, kReverseChapSecretLength);
  }
  return Refuse();
}

FieldOutcome CheckAttemptForSave(const IscsiAttemptRecord& attempt) {
  if (!IsEnabled(attempt)) return {};
  if (attempt.connect_timeout < SpecOf(AttemptField::kTimeout).minimum) return Refuse(kTimeoutTooShort);
  if (StaticInitiator(attempt)) {
    const uint32_t gateway = LoadIpv4(attempt.gateway);
    const uint32_t mask = LoadIpv4(attempt.subnet_mask);
    if (gateway != 0) {
      if (mask == 0) return Refuse(kGatewayWithoutMask);
      if ((gateway & mask) != (LoadIpv4(attempt.local_address) & mask)) return Refuse(kGatewayOtherSubnet);
    }
  }
  if (StaticTarget(attempt)) {
    if (attempt.dns_mode != 0) {
      if (FieldText(attempt.target_url).empty()) return Refuse(kEmptyTargetUrl);
    } else if (!IsUsableIscsiAddress(attempt.target_address, attempt.ip_mode)) {
      return Refuse(kInvalidTargetIp);
    }
    if (FieldText(attempt.target_name).empty()) return Refuse(kEmptyTargetName);
  }
  if (UsesChap(attempt)) {
    if (FieldText(attempt.chap_name).empty() || FieldText(attempt.chap_secret).empty()) return Refuse(kInvalidChap);
    if (attempt.chap_type == kChapMutual &&
        (FieldText(attempt.reverse_chap_name).empty() || FieldText(attempt.reverse_chap_secret).empty())) {
      return Refuse(kInvalidReverseChap);
    }
  }
  return {};
}

}  // namespace lumvo::network::iscsi
