// The iSCSI settings by keyword, through configurations as RouteConfig receives them: each field refused with the
// pages' message and no change, the attempt lists with their pop-ups, and the keyword area as ExtractConfig fills it.
#include "network/iscsi/keywords.h"

#include <string>
#include <vector>

#include "base/hii/config_string.h"
#include "base/services/variable.h"
#include "network/iscsi/forms.texts.h"
#include "tests/hosted/network/iscsi/attempt_fixture.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

std::u16string Wide(std::string_view text) { return {text.begin(), text.end()}; }

class IscsiKeywords : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(CreateDefaultAttempts());
    SetInitiatorName("iqn.2020-01.test:initiator");
    StoreChapAttempts({ActiveAttempt(1, kCard), ActiveAttempt(2, kCard), ActiveAttempt(3, kCard, kAttemptDisabled)});
    ASSERT_OK(state_.NoteNic(Mac(kCard), 0, 0, 3, 0));
    ASSERT_OK(state_.RefreshNicAttempts(false));
  }

  void SetInitiatorName(std::string name) { tests::SetInitiatorName(names_, std::move(name)); }

  EFI_STATUS Route(size_t offset, Bytes value) {
    String elements;
    Must(AppendBlockValue(elements, offset, value));
    return StatusOf(RouteKeywordConfiguration(state_, elements.View(), hooks_));
  }
  EFI_STATUS RouteNumber(AttemptField field, uint8_t attempt, uint32_t number) {
    const AttemptFieldSpec& spec = SpecOf(field);
    return Route(spec.KeywordOffset(attempt), BytesAt(&number, spec.width));
  }
  EFI_STATUS RouteText(size_t offset, std::string_view text) {
    const std::u16string wide = Wide(text);
    return Route(offset, BytesAt(wide.data(), wide.size() * sizeof(CHAR16)));
  }
  EFI_STATUS RouteText(AttemptField field, uint8_t attempt, std::string_view text) {
    return RouteText(SpecOf(field).KeywordOffset(attempt), text);
  }

  const IscsiAttemptRecord& InMemory(uint8_t index) { return *state_.FindAttemptByIndex(index); }

  Machine machine_;
  IscsiInitiatorName names_;
  PopUps hooks_;
  IscsiDriverState state_;
};

TEST_F(IscsiKeywords, ARefusedValueShowsItsMessageAndChangesNothing) {
  const IscsiAttemptRecord before = Must(ReadAttempt(2));
  EXPECT_EQ(RouteNumber(AttemptField::kRetryCount, 2, 17), EFI_INVALID_PARAMETER);
  EXPECT_EQ(hooks_.shown, std::vector<uint16_t>{kRetryRange.id});
  EXPECT_TRUE(BytesEqual(BytesOf(Must(ReadAttempt(2))), BytesOf(before)));
  EXPECT_EQ(InMemory(2).connect_retry_count, 0);

  EXPECT_EQ(RouteNumber(AttemptField::kRetryCount, 2, 16), EFI_SUCCESS);
  EXPECT_EQ(InMemory(2).connect_retry_count, 16);
  EXPECT_EQ(Must(ReadAttempt(2)).connect_retry_count, 16);
  EXPECT_EQ(hooks_.refreshes, 1);

  // A secret too short for an enabled attempt is refused, and the one stored stays.
  hooks_.shown.clear();
  EXPECT_EQ(RouteText(AttemptField::kChapSecret, 1, "8-chars!"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(hooks_.shown, std::vector<uint16_t>{kChapSecretLength.id});
  EXPECT_EQ(FieldText(Must(ReadAttempt(1)).chap_secret), "secret-of-12");
  EXPECT_EQ(FieldText(InMemory(1).chap_secret), "secret-of-12");

  hooks_.shown.clear();
  IscsiAttemptRecord* ipv6 = state_.FindAttemptByIndex(1);
  ipv6->ip_mode = kIpModeIpv6;
  EXPECT_EQ(RouteText(AttemptField::kInitiatorAddress, 1, "192.0.2.20"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(hooks_.shown, std::vector<uint16_t>{kIpModeOrDhcp.id});

  // An attempt that is not in memory has no keywords.
  hooks_.shown.clear();
  EXPECT_EQ(RouteNumber(AttemptField::kRetryCount, 5, 1), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(hooks_.shown.empty());
}

TEST_F(IscsiKeywords, TheModeMovesTheCountersAndWarnsOfASecondAttemptOnTheCard) {
  EXPECT_EQ(state_.single_path_count, 2);
  EXPECT_EQ(RouteNumber(AttemptField::kMode, 3, kAttemptEnabledForMpio), EFI_SUCCESS);
  EXPECT_EQ(state_.mpio_count, 1);
  EXPECT_TRUE(state_.mpio_enabled);
  EXPECT_TRUE(hooks_.shown.empty());
  EXPECT_EQ(RouteNumber(AttemptField::kMode, 3, kAttemptEnabled), EFI_SUCCESS);
  EXPECT_EQ(hooks_.shown, std::vector<uint16_t>{kSameNicKeywordWarning.id});
  EXPECT_EQ(hooks_.arguments.back(), "Attempt 3|Attempt 1");
  EXPECT_EQ(state_.single_path_count, 3);
  EXPECT_EQ(state_.mpio_count, 0);
  EXPECT_FALSE(state_.mpio_enabled);
  EXPECT_EQ(Must(ReadAttempt(3)).enabled, kAttemptEnabled);

  // A counter that would go below zero refuses the change.
  state_.single_path_count = 0;
  EXPECT_EQ(RouteNumber(AttemptField::kMode, 3, kAttemptDisabled), EFI_ABORTED);
  EXPECT_EQ(InMemory(3).enabled, kAttemptEnabled);
}

TEST_F(IscsiKeywords, AttemptListsAreRefusedWithTheirPopUps) {
  constexpr size_t kAdd = offsetof(ISCSI_CONFIG_IFR_NVDATA, AddAttemptsText);
  constexpr size_t kDelete = offsetof(ISCSI_CONFIG_IFR_NVDATA, DeleteAttemptsText);
  constexpr size_t kOrder = offsetof(ISCSI_CONFIG_IFR_NVDATA, NewAttemptOrderText);
  const std::pair<size_t, const char*> kBad[] = {
      {kAdd, "attempt:3"},            // Already in memory.
      {kAdd, "attempt:0"},            // No such slot.
      {kAdd, "attempt:9"},            // Nor this.
      {kAdd, "attempt:4 attempt:4"},  // Twice.
      {kAdd, "attempts"},             // Names none.
      {kDelete, "attempt:5"},         // Not in memory.
      {kOrder, "attempt:1 attempt:2 attempt:3 attempt:1 attempt:2 attempt:3 attempt:1 attempt:2 attempt:3"},
  };
  for (const auto& [offset, text] : kBad) {
    hooks_.shown.clear();
    EXPECT_EQ(RouteText(offset, text), EFI_INVALID_PARAMETER) << text;
    const uint16_t expected = offset == kAdd      ? kInvalidAddList.id
                              : offset == kDelete ? kInvalidDeleteList.id
                                                  : kInvalidOrderList.id;
    EXPECT_EQ(hooks_.shown, std::vector<uint16_t>{expected}) << text;
  }
  EXPECT_EQ(StoredOrder(), std::vector<uint8_t>({1, 2, 3}));
  EXPECT_EQ(state_.Attempts().size(), 3u);
}

TEST_F(IscsiKeywords, AttemptListsAddDeleteAndOrder) {
  EXPECT_EQ(RouteText(offsetof(ISCSI_CONFIG_IFR_NVDATA, NewAttemptOrderText), "attempt:3 attempt:1 "), EFI_SUCCESS);
  EXPECT_EQ(StoredOrder(), std::vector<uint8_t>({3, 1, 2}));

  EXPECT_EQ(RouteText(offsetof(ISCSI_CONFIG_IFR_NVDATA, AddAttemptsText), "attempt:5 attempt:4 "), EFI_SUCCESS);
  EXPECT_EQ(StoredOrder(), std::vector<uint8_t>({3, 1, 2, 5, 4}));
  const IscsiAttemptRecord added = Must(ReadAttempt(5));
  EXPECT_EQ(added.active, 1);
  EXPECT_EQ(added.enabled, kAttemptDisabled);
  EXPECT_EQ(FieldText(added.mac_text), "52:54:00:12:34:56");
  EXPECT_EQ(std::vector<uint8_t>(std::begin(added.isid), std::end(added.isid)),
            (std::vector<uint8_t>{0x12, 0x54, 0x00, 0x12, 0x34, 0x56}));
  EXPECT_EQ(InMemory(5).help_string_id, 0x1005);
  EXPECT_EQ(state_.attempt_count, 5);

  EXPECT_EQ(RouteText(offsetof(ISCSI_CONFIG_IFR_NVDATA, DeleteAttemptsText), "attempt:1 attempt:5"), EFI_SUCCESS);
  EXPECT_EQ(StoredOrder(), std::vector<uint8_t>({3, 2, 4}));
  EXPECT_EQ(Must(ReadAttempt(5)).active, 0);
  EXPECT_EQ(state_.FindAttemptByIndex(1), nullptr);
}

TEST_F(IscsiKeywords, AListOrAnAttemptNeedsTheInitiatorName) {
  ASSERT_OK(DeleteVariable(kInitiatorNameVariable, kIscsiConfigVendor));
  EXPECT_EQ(RouteNumber(AttemptField::kRetryCount, 1, 3), EFI_INVALID_PARAMETER);
  EXPECT_EQ(hooks_.shown, std::vector<uint16_t>{kNoInitiatorName.id});

  hooks_.shown.clear();
  EXPECT_EQ(RouteText(0, "not-a-name"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(hooks_.shown, std::vector<uint16_t>{kInvalidIscsiName.id});
  EXPECT_EQ(RouteText(0, "IQN.2020-01.Test:New"), EFI_SUCCESS);
  EXPECT_EQ(std::string(Must(ReadInitiatorName()).View()), "iqn.2020-01.test:new");
}

TEST_F(IscsiKeywords, TheCardIsChosenByItsMacText) {
  ASSERT_OK(state_.NoteNic(Mac(kOtherCard), 0, 0, 4, 0));
  const uint8_t other = state_.current_nic_index;
  constexpr size_t kMac = offsetof(ISCSI_CONFIG_IFR_NVDATA, MacAddressText);
  EXPECT_EQ(RouteText(kMac, "52:54:00:12:34:56"), EFI_SUCCESS);
  EXPECT_NE(state_.current_nic_index, other);
  EXPECT_EQ(RouteText(kMac, "52:54:00:12:34:58"), EFI_NOT_FOUND);
}

TEST_F(IscsiKeywords, TheKeywordAreaShowsEveryAttemptButNoSecret) {
  ASSERT_OK(state_.NoteNic(Mac(kOtherCard), 5, 0, 4, 0));
  IscsiAttemptRecord* first = state_.FindAttemptByIndex(1);
  first->authentication_type = kAuthenticationChap;
  first->chap_type = kChapMutual;
  Must(SetFieldText(first->reverse_chap_secret, "reverse-of-12"));
  first->target_address[0] = 192;
  first->target_address[3] = 10;
  first->boot_lun[1] = 1;
  std::ranges::copy(std::initializer_list<uint8_t>{192, 0, 2, 20}, first->local_address);
  std::ranges::copy(std::initializer_list<uint8_t>{255, 255, 254, 0}, first->subnet_mask);
  std::ranges::copy(std::initializer_list<uint8_t>{192, 0, 2, 1}, first->gateway);
  state_.FindAttemptByIndex(2)->dns_mode = 1;
  Must(SetFieldText(state_.FindAttemptByIndex(2)->target_url, "target.example"));

  Box<ISCSI_CONFIG_IFR_NVDATA> data = Must(MakeBox<ISCSI_CONFIG_IFR_NVDATA>());
  FillAttemptKeywordArrays(state_, *data);
  EXPECT_EQ(Shown(data->DisplayAttemptList), u"Attempt:1 Attempt:2 Attempt:3 ");
  EXPECT_EQ(Shown(data->MacAddressText), u"52:54:00:12:34:56/52:54:00:12:34:57\\0005");
  EXPECT_EQ(Shown(data->KeywordAttemptName[2]), u"Attempt 3");
  EXPECT_EQ(data->KeywordEnabled[0], kAttemptEnabled);
  EXPECT_EQ(data->KeywordConnectTimeout[1], kDefaultConnectTimeout);
  EXPECT_EQ(data->KeywordTargetPort[2], kDefaultTargetPort);
  EXPECT_EQ(data->KeywordChapType[0], kChapMutual);
  EXPECT_EQ(Shown(data->KeywordTexts[0].TargetAddress), u"192.0.0.10");
  EXPECT_EQ(Shown(data->KeywordTexts[0].InitiatorAddress), u"192.0.2.20");
  EXPECT_EQ(Shown(data->KeywordTexts[0].SubnetMask), u"255.255.254.0");
  EXPECT_EQ(Shown(data->KeywordTexts[0].Gateway), u"192.0.2.1");
  EXPECT_EQ(Shown(data->KeywordTexts[0].Lun), u"1-0-0-0");
  EXPECT_EQ(Shown(data->KeywordTexts[0].ChapName), u"user");
  EXPECT_EQ(Shown(data->KeywordTexts[1].TargetAddress), u"target.example");
  EXPECT_EQ(Shown(data->KeywordTexts[2].TargetName), u"iqn.2020-01.test:disk");
  for (const ISCSI_KEYWORD_TEXTS& texts : data->KeywordTexts) {
    EXPECT_EQ(Shown(texts.ChapSecret), u"");
    EXPECT_EQ(Shown(texts.ReverseChapSecret), u"");
  }
}

}  // namespace
}  // namespace lumvo::tests
