// The iSCSI form set as the browser and configuration routing meet it: its keyword questions, a keyword refused with
// its pop-up through RouteConfig, and ExtractConfig's results without a secret; and the pages, driven by keys.
#include "network/iscsi/forms.h"

#include <algorithm>
#include <format>
#include <map>
#include <string>

#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/hii/form_set.h"
#include "base/hii/package_list.h"
#include "base/hii/registered_forms.h"
#include "network/iscsi/forms.texts.h"
#include "tests/hosted/network/iscsi/attempt_fixture.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"

namespace lumvo::tests {
namespace {

using namespace keys;
using namespace network::iscsi;

class IscsiForms : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(CreateDefaultAttempts());
    SetInitiatorName(names_, "iqn.2020-01.test:initiator");
    StoreChapAttempts({ActiveAttempt(1, kCard), ActiveAttempt(2, kCard)});
    ASSERT_OK(state_.NoteNic(Mac(kCard), 0, 0, 3, 0));
    ASSERT_OK(form_.Install(nullptr));
    ASSERT_OK(state_.RefreshNicAttempts(false));
  }

  String Header() const {
    return Must(BuildConfigHeader(kIscsiFormSetGuid, kIscsiStoreName, ConfigPathOf(form_.driver_handle())));
  }

  Machine machine_{{.volume = {"FormPresenter"}}};
  FormUser user_{machine_};
  IscsiInitiatorName names_;
  IscsiDriverState state_;
  IscsiSetupFormRecord form_{&state_};
};

TEST_F(IscsiForms, AKeywordIsRefusedThroughRouteConfigWithItsMessage) {
  const uint8_t seventeen = 17;
  String configuration = Header();
  Must(AppendBlockValue(configuration, SpecOf(AttemptField::kRetryCount).KeywordOffset(2), BytesOf(seventeen)));
  std::optional<EFI_STATUS> status;
  machine_.Launch([&] { status = RouteConfiguration(configuration.View()).Status(); });
  EXPECT_TRUE(user_.Sees("The minimum value is 0 and the maximum is 16. 0 means no retry.")) << user_.Screen();
  user_.Press(kEnter);
  machine_.Finish();
  EXPECT_EQ(status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(Must(ReadAttempt(2)).connect_retry_count, 0);
  EXPECT_EQ(state_.FindAttemptByIndex(2)->connect_retry_count, 0);
}

// A text as the results spell it within the store's value: a number, so its UCS-2 bytes from the last to the first.
std::string Spelled(std::string_view text) {
  std::string spelled;
  for (auto c = text.rbegin(); c != text.rend(); ++c) spelled += std::format("00{:02x}", static_cast<uint8_t>(*c));
  return spelled;
}

TEST_F(IscsiForms, ExtractsEveryAttemptButNoSecret) {
  const String results = Must(ExtractConfiguration(Header().View()));
  std::string ascii;
  for (char16_t c : results.View()) ascii += static_cast<char>(c);
  EXPECT_NE(ascii.find(Spelled("iqn.2020-01.test:disk")), std::string::npos);
  EXPECT_NE(ascii.find(Spelled("user")), std::string::npos);
  EXPECT_EQ(ascii.find(Spelled("secret-of-12")), std::string::npos);
}

// The keyword questions of the list as a reader who found it through the database sees them: each one's keyword in
// the keywords' language, by its place in the store.
std::map<size_t, std::string> KeywordQuestions(EFI_HII_HANDLE list) {
  const Buffer exported = Must(ExportFormsPackages(list));
  std::map<size_t, std::string> keywords;
  for (const FormSet& set : Must(ParseFormSets(Must(PackageList::First(exported))))) {
    for (const Form& form : set.forms) {
      for (const Statement& statement : form.statements) {
        const EFI_IFR_QUESTION_HEADER question = statement.Question();
        if (question.VarStoreId != kIscsiStoreId || question.QuestionId < kAttemptFields[0].keyword_question) continue;
        const auto keyword = FetchHiiString(list, question.Header.Prompt, "x-UEFI-ns");
        keywords[question.VarStoreInfo] = keyword ? Utf8(*keyword) : "-";
      }
    }
  }
  return keywords;
}

TEST_F(IscsiForms, CarriesAKeywordForEachSettingOfEachAttemptOnceTheListIsFound) {
  const String keyword = Must(FetchHiiString(form_.hii_handle(), network::iscsi::kInitiatorName.id, "x-UEFI-ns"));
  EXPECT_EQ(std::u16string(keyword.View()), u"iSCSIInitiatorName");
  EXPECT_FALSE(form_.HasBeenRead());  // A boot that shows no forms builds none.

  ASSERT_EQ(Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS)).size(), 1u);
  EXPECT_TRUE(form_.HasBeenRead());
  std::map<size_t, std::string> expected;
  for (uint8_t n = 1; n <= kFormAttemptSlots; ++n) {
    for (const AttemptFieldSpec& spec : kAttemptFields) {
      char text[40];
      expected[spec.KeywordOffset(n)] = std::string(text, FormatAsciiV(text, spec.keyword, {uint32_t{n}}));
    }
  }
  EXPECT_EQ(KeywordQuestions(form_.hii_handle()), expected);
}

// Saved by an earlier boot, whose package list had other strings: one help's id names nothing now, another's names
// one of the page's own texts.
TEST_F(IscsiForms, LoadsAttemptsWhoseStoredStringIdsAreOfAnEarlierBoot) {
  for (const auto& [index, stale] : {std::pair<uint8_t, EFI_STRING_ID>{3, 0x7FFF}, {4, kInitiatorName.id}}) {
    IscsiAttemptRecord attempt = DefaultAttempt(index);
    attempt.active = 1;
    attempt.enabled = kAttemptEnabled;
    FormatIscsiMacText(attempt.mac_text, BytesOf(kCard), 0);
    attempt.title_string_id = stale;
    attempt.help_string_id = stale;
    ASSERT_OK(WriteAttempt(attempt));
  }
  const uint8_t order[] = {1, 2, 3, 4};
  ASSERT_OK(WriteAttemptOrder(kAttemptOrderVariable, BytesOf(order)));
  ASSERT_OK(state_.RefreshNicAttempts(false));
  ASSERT_NE(state_.FindAttemptByIndex(3), nullptr);
  ASSERT_NE(state_.FindAttemptByIndex(4), nullptr);
  EXPECT_NE(state_.FindAttemptByIndex(4)->help_string_id, kInitiatorName.id);
  EXPECT_EQ(std::u16string(Must(FetchHiiString(form_.hii_handle(), kInitiatorName.id)).View()),
            u"iSCSI Initiator Name");
}

TEST_F(IscsiForms, ShowsTheAttemptsOnTheMainPage) {
  machine_.Launch([this] { Ignore(form_.SendForm(kIscsiFormSetGuid)); });
  ASSERT_TRUE(user_.Sees("iSCSI Initiator Name")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("Attempt 1")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("Attempt 2")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("Change Attempt Order")) << user_.Screen();
  user_.Press(kEscape);
  machine_.Finish();
}

// The choices and the order's entries are bytes of the store: one wider would write the field after it too.
TEST_F(IscsiForms, ChoicesAndTheOrderTakeOnlyTheirOwnBytes) {
  machine_.Launch([this] { Ignore(form_.SendForm(kIscsiFormSetGuid)); });
  user_.Choose("Attempt 1");
  user_.Enter("Connection Retry Count", "5");
  user_.Pick("Internet Protocol", "Autoconfigure");
  user_.Pick("CHAP Type", "Mutual");
  EXPECT_NE(user_.Read("Connection Retry Count").find("[5]"), std::string::npos) << user_.Screen();
  EXPECT_NE(user_.Read("CHAP Name").find("user"), std::string::npos) << user_.Screen();
  user_.Press(kEscape);
  ASSERT_TRUE(user_.Sees("Change Attempt Order")) << user_.Screen();

  user_.Choose("Change Attempt Order");
  ASSERT_TRUE(user_.Sees("Commit Changes and Exit")) << user_.Screen();
  EXPECT_FALSE(user_.Sees("Question value mismatch")) << user_.Screen();
  const std::string screen = user_.Screen();
  EXPECT_LT(screen.find("<Attempt 1>"), screen.find("<Attempt 2>")) << screen;
  user_.Press(kEscape);
  user_.Press(kEscape);
  machine_.Finish();
}

}  // namespace
}  // namespace lumvo::tests
