// The texts of an attempt's settings and the one table of checks that the setup pages and the keywords share: what
// each change stores, what it refuses with which message, and that a refusal leaves the attempt as it was.
#include "network/iscsi/form_fields.h"

#include <string>

#include "network/iscsi/attempts.h"
#include "network/iscsi/forms.texts.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

template <size_t size>
std::u16string Shown(const CHAR16 (&text)[size]) {
  return std::u16string(BoundedText(text, size));
}

// An enabled IPv4 attempt with a static address 192.0.2.20/24 and CHAP, as one that a user has filled in.
IscsiAttemptRecord FilledAttempt() {
  IscsiAttemptRecord attempt = DefaultAttempt(1);
  attempt.active = 1;
  attempt.enabled = kAttemptEnabled;
  attempt.ip_mode = kIpModeIpv4;
  constexpr uint8_t kAddress[] = {192, 0, 2, 20};
  constexpr uint8_t kMask[] = {255, 255, 255, 0};
  std::copy(std::begin(kAddress), std::end(kAddress), attempt.local_address);
  std::copy(std::begin(kMask), std::end(kMask), attempt.subnet_mask);
  attempt.authentication_type = kAuthenticationChap;
  attempt.chap_type = kChapOneWay;
  Must(SetFieldText(attempt.target_name, "iqn.2020-01.test:disk"));
  Must(SetFieldText(attempt.chap_name, "user"));
  Must(SetFieldText(attempt.chap_secret, "secret-of-12"));
  return attempt;
}

FieldOutcome Apply(IscsiAttemptRecord& attempt, AttemptField field, const char16_t* text) {
  return ApplyAttemptField(attempt, field, {.number = 0, .text = text});
}
FieldOutcome Apply(IscsiAttemptRecord& attempt, AttemptField field, uint32_t number) {
  return ApplyAttemptField(attempt, field, {.number = number, .text = {}});
}

TEST(IscsiFieldTexts, LunTextsParseBigEndianAndShowBackInUpperCase) {
  uint8_t lun[8] = {};
  ASSERT_OK(ParseLunText(u"4752-3A4F-6b7e-2F99", lun));
  EXPECT_EQ(std::vector<uint8_t>(std::begin(lun), std::end(lun)),
            (std::vector<uint8_t>{0x47, 0x52, 0x3A, 0x4F, 0x6B, 0x7E, 0x2F, 0x99}));
  CHAR16 text[kFormLunLength];
  FormatLunText(lun, text);
  EXPECT_EQ(Shown(text), u"4752-3A4F-6B7E-2F99");

  ASSERT_OK(ParseLunText(u"1", lun));
  FormatLunText(lun, text);
  EXPECT_EQ(Shown(text), u"1-0-0-0");

  for (const char16_t* bad : {u"", u"12345", u"1--2", u"-1", u"1-", u"1-2-3-4-5", u"12g4", u"1 2"}) {
    uint8_t kept[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_STATUS(ParseLunText(bad, kept), EFI_INVALID_PARAMETER);
    EXPECT_EQ(kept[0], 9);
  }
}

TEST(IscsiFieldTexts, IsidTextsChangeOnlyTheLastThreeBytes) {
  uint8_t isid[6] = {0x12, 0x54, 0x00, 0x12, 0x34, 0x56};
  CHAR16 text[kFormIsidLength];
  FormatIsidText(isid, text);
  EXPECT_EQ(Shown(text), u"125400123456");

  ASSERT_OK(DecodeIsidText(u"F07901", isid));
  FormatIsidText(isid, text);
  EXPECT_EQ(Shown(text), u"125400F07901");
  // Twelve digits still change only the last three bytes, and a pair that is no number reads as 0.
  ASSERT_OK(DecodeIsidText(u"FFFFFFABzz01", isid));
  FormatIsidText(isid, text);
  EXPECT_EQ(Shown(text), u"125400AB0001");

  EXPECT_STATUS(DecodeIsidText(u"F0790", isid), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(DecodeIsidText(u"1234567890ABC", isid), EFI_INVALID_PARAMETER);
}

TEST(IscsiFieldTexts, AddressesByMode) {
  uint8_t address[16] = {};
  ASSERT_OK(ParseAsciiIpByMode("192.0.2.10", kIpModeIpv4, address));
  CHAR16 text[kFormTargetAddressLength];
  FormatIscsiIpText(address, false, text);
  EXPECT_EQ(Shown(text), u"192.0.2.10");
  EXPECT_TRUE(IsUsableIscsiAddress(address, kIpModeIpv4));
  EXPECT_FALSE(IsUsableIscsiAddress(address, kIpModeAutomatic));

  EXPECT_STATUS(ParseAsciiIpByMode("192.0.2.10", kIpModeIpv6, address), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(ParseAsciiIpByMode("192.0.2.10", 5, address), EFI_INVALID_PARAMETER);
  ASSERT_OK(ParseAsciiIpByMode("2001:DB8:0:0:1:0:0:10", kIpModeAutomatic, address));
  FormatIscsiIpText(address, true, text);
  EXPECT_EQ(Shown(text), u"2001:db8::1:0:0:10");
  EXPECT_TRUE(IsUsableIscsiAddress(address, kIpModeIpv6));

  ASSERT_OK(ParseAsciiIpByMode("::1", kIpModeIpv6, address));
  FormatIscsiIpText(address, true, text);
  EXPECT_EQ(Shown(text), u"::1");
  EXPECT_FALSE(IsUsableIscsiAddress(address, kIpModeIpv6));
  ASSERT_OK(ParseAsciiIpByMode("255.255.255.255", kIpModeIpv4, address));
  EXPECT_FALSE(IsUsableIscsiAddress(address, kIpModeIpv4));
}

TEST(IscsiFieldTable, FindsEachAttemptsValueAndNothingBetween) {
  for (const AttemptFieldSpec& spec : kAttemptFields) {
    for (uint8_t n = 1; n <= kFormAttemptSlots; ++n) {
      const auto found = FindAttemptFieldAt(spec.KeywordOffset(n));
      ASSERT_TRUE(found.has_value()) << spec.keyword << n;
      EXPECT_EQ(found->spec, &spec);
      EXPECT_EQ(found->attempt_index, n);
      EXPECT_LE(spec.KeywordOffset(n) + spec.width, sizeof(ISCSI_CONFIG_IFR_NVDATA));
    }
  }
  EXPECT_EQ(SpecOf(AttemptField::kReverseChapSecret).KeywordOffset(8), 4140 + 1698 * 7 + 1664);
  EXPECT_FALSE(FindAttemptFieldAt(4141).has_value());
  EXPECT_FALSE(FindAttemptFieldAt(offsetof(ISCSI_CONFIG_IFR_NVDATA, MacAddressText)).has_value());
  // The DHCP keywords do not meet the main page's attempt entries.
  for (const AttemptFieldSpec& spec : kAttemptFields) {
    for (uint8_t n = 1; n <= kFormAttemptSlots; ++n) {
      const int question = spec.keyword_question + n;
      EXPECT_FALSE(question >= 0xA001 && question <= 0xA008) << spec.keyword;
    }
  }
}

struct Refusal {
  AttemptField field;
  const char16_t* text;
  uint32_t number;
  uint16_t message;
};

TEST(IscsiFieldTable, RefusesWithItsMessageAndLeavesTheAttempt) {
  const Refusal kRefusals[] = {
      {AttemptField::kRetryCount, nullptr, 17, kRetryRange.id},
      {AttemptField::kTimeout, nullptr, 99, kTimeoutRange.id},
      {AttemptField::kTimeout, nullptr, 20001, kTimeoutRange.id},
      {AttemptField::kSubnetMask, u"255.0.255.0", 0, kInvalidMask.id},
      {AttemptField::kInitiatorAddress, u"192.0.2.0", 0, kInvalidAddress.id},
      {AttemptField::kInitiatorAddress, u"192.0.2.1.5", 0, kInvalidAddress.id},
      {AttemptField::kInitiatorAddress, u"192.0.2.255", 0, kInvalidAddress.id},
      {AttemptField::kGateway, u"192.0.2.255", 0, kInvalidGateway.id},
      {AttemptField::kGateway, u"192.0.2", 0, kInvalidGateway.id},
      {AttemptField::kLun, u"12345", 0, kInvalidLunKeyword.id},
      {AttemptField::kTargetName, u"iqn.2020-01.test:d!sk", 0, kInvalidIscsiName.id},
      {AttemptField::kTargetName, u"", 0, kEmptyTargetName.id},
      {AttemptField::kIsid, u"F079", 0, kIsidLength.id},
      {AttemptField::kChapName, u"", 0, kInvalidChapName.id},
      {AttemptField::kChapSecret, u"8-chars!", 0, kChapSecretLength.id},
      {AttemptField::kChapSecret, u"seventeen-chars!!", 0, kChapSecretLength.id},
      {AttemptField::kReverseChapName, u"target", 0, kCheckChapType.id},
      {AttemptField::kTargetDhcp, nullptr, 1, kIpModeOrDhcp.id},
  };
  for (const Refusal& refusal : kRefusals) {
    IscsiAttemptRecord attempt = FilledAttempt();
    const IscsiAttemptRecord before = attempt;
    const FieldOutcome outcome = ApplyAttemptField(
        attempt, refusal.field, {.number = refusal.number, .text = refusal.text ? refusal.text : u""});
    EXPECT_EQ(outcome.status, EFI_INVALID_PARAMETER) << static_cast<int>(refusal.field);
    ASSERT_TRUE(outcome.message.has_value()) << static_cast<int>(refusal.field);
    EXPECT_EQ(outcome.message->id, refusal.message) << static_cast<int>(refusal.field);
    EXPECT_FALSE(outcome.stored);
    EXPECT_TRUE(BytesEqual(BytesOf(attempt), BytesOf(before))) << static_cast<int>(refusal.field);
  }
}

TEST(IscsiFieldTable, FieldsHiddenByTheModeAreRefusedThere) {
  IscsiAttemptRecord attempt = FilledAttempt();
  attempt.ip_mode = kIpModeIpv6;
  EXPECT_EQ(Apply(attempt, AttemptField::kInitiatorAddress, u"192.0.2.21").message->id, kIpModeOrDhcp.id);
  attempt.ip_mode = kIpModeAutomatic;
  EXPECT_EQ(Apply(attempt, AttemptField::kPort, 3261).message->id, kIpModeOrTargetDhcp.id);
  EXPECT_EQ(Apply(attempt, AttemptField::kTargetName, u"iqn.2020-01.test:b").message->id, kIpModeOrTargetDhcp.id);
  attempt.authentication_type = kAuthenticationNone;
  EXPECT_EQ(Apply(attempt, AttemptField::kChapSecret, u"secret-of-13!").message->id, kCheckAuthentication.id);
  // A CHAP type without CHAP is taken and not stored.
  const FieldOutcome type = Apply(attempt, AttemptField::kChapType, kChapMutual);
  EXPECT_FALSE(type.Refused());
  EXPECT_FALSE(type.stored);
  EXPECT_EQ(attempt.chap_type, kChapOneWay);
}

TEST(IscsiFieldTable, StoresWhatPasses) {
  IscsiAttemptRecord attempt = FilledAttempt();
  EXPECT_TRUE(Apply(attempt, AttemptField::kTargetName, u"IQN.2020-01.Test:Other").stored);
  EXPECT_EQ(FieldText(attempt.target_name), "iqn.2020-01.test:other");
  EXPECT_TRUE(Apply(attempt, AttemptField::kPort, 0u).stored);
  EXPECT_EQ(attempt.target_port, kDefaultTargetPort);
  EXPECT_TRUE(Apply(attempt, AttemptField::kGateway, u"192.0.2.1").stored);
  EXPECT_EQ(attempt.gateway[3], 1);

  // A usable address ends DNS mode; anything else is a host name kept whole.
  EXPECT_TRUE(Apply(attempt, AttemptField::kTargetAddress, u"target.example").stored);
  EXPECT_EQ(attempt.dns_mode, 1);
  EXPECT_EQ(FieldText(attempt.target_url), "target.example");
  EXPECT_TRUE(Apply(attempt, AttemptField::kTargetAddress, u"192.0.2.10").stored);
  EXPECT_EQ(attempt.dns_mode, 0);
  EXPECT_EQ(attempt.target_address[0], 192);

  // Secrets are shown empty, so an empty one keeps what is stored.
  const FieldOutcome untouched = Apply(attempt, AttemptField::kChapSecret, u"");
  EXPECT_FALSE(untouched.Refused());
  EXPECT_FALSE(untouched.stored);
  EXPECT_EQ(FieldText(attempt.chap_secret), "secret-of-12");
  EXPECT_TRUE(Apply(attempt, AttemptField::kChapSecret, u"another-secret").stored);
  EXPECT_EQ(FieldText(attempt.chap_secret), "another-secret");
  // A disabled attempt may keep a short one until it is enabled.
  attempt.enabled = kAttemptDisabled;
  EXPECT_TRUE(Apply(attempt, AttemptField::kChapSecret, u"short").stored);

  // Turning DHCP off takes the target's data from DHCP with it.
  attempt.initiator_info_from_dhcp = 1;
  attempt.target_info_from_dhcp = 1;
  EXPECT_TRUE(Apply(attempt, AttemptField::kInitiatorDhcp, 0u).stored);
  EXPECT_EQ(attempt.target_info_from_dhcp, 0);
}

TEST(IscsiFieldTable, SaveChecksHowTheFieldsFitInTheirOrder) {
  struct Case {
    void (*change)(IscsiAttemptRecord&);
    uint16_t message;
  };
  const Case kCases[] = {
      {[](IscsiAttemptRecord& a) { a.connect_timeout = 50; }, kTimeoutTooShort.id},
      {[](IscsiAttemptRecord& a) {
         a.gateway[0] = 192;
         MemoryZero(MutableBytesOf(a.subnet_mask));
       },
       kGatewayWithoutMask.id},
      {[](IscsiAttemptRecord& a) { a.gateway[0] = 198; }, kGatewayOtherSubnet.id},
      {[](IscsiAttemptRecord& a) { a.dns_mode = 1; }, kEmptyTargetUrl.id},
      {[](IscsiAttemptRecord& a) { MemoryZero(MutableBytesOf(a.target_address)); }, kInvalidTargetIp.id},
      {[](IscsiAttemptRecord& a) { a.target_name[0] = '\0'; }, kEmptyTargetName.id},
      {[](IscsiAttemptRecord& a) { a.chap_name[0] = '\0'; }, kInvalidChap.id},
      {[](IscsiAttemptRecord& a) { a.chap_type = kChapMutual; }, kInvalidReverseChap.id},
  };
  IscsiAttemptRecord sound = FilledAttempt();
  sound.target_address[0] = 192;
  sound.target_address[3] = 10;
  EXPECT_FALSE(CheckAttemptForSave(sound).Refused());
  for (const Case& c : kCases) {
    IscsiAttemptRecord attempt = sound;
    c.change(attempt);
    const FieldOutcome outcome = CheckAttemptForSave(attempt);
    ASSERT_TRUE(outcome.message.has_value());
    EXPECT_EQ(outcome.message->id, c.message);
    attempt.enabled = kAttemptDisabled;
    EXPECT_FALSE(CheckAttemptForSave(attempt).Refused());
  }
}

}  // namespace
}  // namespace lumvo::tests
