// The values that keys make.
#include "tests/support/forms/fixture.h"

namespace lumvo::tests {
namespace {

using Editors = FormTest;

struct Keys {
  const char* option;
  std::string typed;
  const char* shown;
};

TEST_F(Editors, TypingAndSteppingStayInRange) {
  const Keys steps[] = {
      {"Count", "+", "Count [142]"},
      {"Count", "+", "Count [200]"},
      {"Count", "+", "Count [5]"},
      {"Count", "-", "Count [200]"},
      {"Count", "\r300\r", "Count [30]"},
      {"Count", "\r4\r0\r", "Count [40]"},
      {"Count", "\r1x2" + kBackspace + "7" + kDown, "Count [17]"},
      {"Count", "\r99" + kEscape, "Count [17]"},
      {"Offset", "\r-301\r", "Offset [-30]"},
      {"Offset", "\r-" + kBackspace + "+12\r", "Offset [12]"},
      {"Big", "", "Big [18446744073709551615]"},
      {"Big", "-", "Big [18446744073709551613]"},
      {"Big", "\r18446744073709551616\r", "Big [1844674407370955161]"},
      {"Big", "\r18446744073709551614\r+", "Big [18446744073709551615]"},
      {"Lowest", "", "Lowest [-9223372036854775808]"},
      {"Lowest", "+--", "Lowest [9223372036854775807]"},
      {"Lowest", "\r-9223372036854775809\r", "Lowest [-922337203685477580]"},
      {"Mask", "+", "Mask [BEEF]"},
      {"Mask", "\rfedcba987\r", "Mask [FEDCBA98]"},
      {"Name", "\r" + kLeft + kLeft + kDelete + kBackspace + "123456789\r", "Name fi12345t"},
      {"Date", kRight + kRight + "-", "Date [02/01/2023]"},
      {"Date", "\r13\r" + kRight + "\r31\r+", "Date [02/28/2023]"},
      {"Time", "+" + kRight + kRight + kRight + "-", "Time [00:59:59]"},
      {"More", "\r", "Stored flag [X]"},
      {"Loose", "\r256\r", "Loose [25]"},
  };
  Open();
  for (const Keys& step : steps) {
    user_.MoveTo(step.option);
    user_.Press(step.typed);
    ASSERT_EQ(user_.Highlighted(), step.shown) << user_.Screen();
  }
}

TEST_F(Editors, SayWhatTheyRefuse) {
  Open();
  user_.Choose("Count");
  EXPECT_SEES("0123456789 are valid inputs");
  user_.Press("a");
  EXPECT_EQ(Row(24), std::string(26, ' ') + "!!");
  user_.Press(kEscape);
  EXPECT_EQ(Row(24), "");
  user_.Enter("Name", "ab");
  EXPECT_SEES("Please enter enough characters");
  user_.Press(kEnter);
  EXPECT_EQ(user_.Highlighted(), "Name first");
}

TEST_F(Editors, RearrangeAnOrderedList) {
  Open();
  user_.Choose("Order");
  user_.Press("-+\r");
  EXPECT_DOES_NOT_SEE("Configuration changed");
  user_.Press("\r---" + kUp + "+\r");
  user_.Save();
  EXPECT_EQ(std::vector(form_.settings.order, std::end(form_.settings.order)), std::vector<uint16_t>({3, 2, 1, 0}));
}

TEST_F(Editors, RepairValuesThatMatchNoOption) {
  const std::vector<uint16_t> lists[][2] = {{{3, 9, 1, 0}, {1, 2, 3, 0}}, {{3, 0, 0, 0}, {3, 1, 2, 0}}};
  for (const auto& [stored, repaired] : lists) {
    form_.settings.speed = 9;
    std::ranges::copy(stored, form_.settings.order);
    Open();
    for (int repair = 0; repair < 2; ++repair) {
      EXPECT_SEES("Question value mismatch with Option value!");
      user_.Press(kEnter);
    }
    user_.Press(kEscape);
    user_.Press("y");
    EXPECT_EQ(form_.settings.speed, kSlow);
    EXPECT_EQ(std::vector(form_.settings.order, std::end(form_.settings.order)), repaired);
  }
}

TEST_F(Editors, ScrollAndClipALongListOfOptions) {
  Generate([](LabelSection& page) {
    page.AppendOneOfOpcode({.id = 100, .prompt = page.AddString(u"Many")}, EFI_IFR_NUMERIC_SIZE_1, [&] {
      page.AppendOneOfOptionOpcode(page.AddString(std::u16string(100, u'x')), 0);
      for (int value = 1; value < 40; ++value) {
        page.AppendOneOfOptionOpcode(page.AddString(FormatText(u"Entry %d", value)), value, value == 1);
      }
    });
  });
  Open(kMoreForm);
  user_.Press(kEnter);
  EXPECT_SEES("│ " + std::string(73, 'x') + "... │");
  EXPECT_TRUE(user_.Sees("▼") && !user_.Sees("▲"));
  user_.Press(kDown, 45);
  EXPECT_TRUE(user_.Sees("▲") && !user_.Sees("▼"));
  user_.Press(kEnter);
  EXPECT_EQ(user_.Highlighted(), "Many <Entry 39>");
}

}  // namespace
}  // namespace lumvo::tests
