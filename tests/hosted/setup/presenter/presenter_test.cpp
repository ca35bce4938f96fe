// What the presenter puts on the screen, and how the highlight moves.
#include "base/hii/popup_box.h"
#include "base/hii/registered_forms.h"
#include "tests/support/forms/fixture.h"
#include "uefi/lumvo/form_presenter.h"
#include "uefi/protocol/hii_popup.h"

namespace lumvo::tests {
namespace {

using Presenter = FormTest;

std::u16string Numbered(int count, std::string_view separator) {
  std::string text;
  for (int number = 1; number <= count; ++number) text += std::format("line{}{}", number, separator);
  return Ucs2(text);
}

TEST_F(Presenter, LaysOutAForm) {
  Open();
  user_.MoveTo("Enabled");
  EXPECT_EQ("\n" + user_.Screen(), R"(
┌──────────────────────────────────────────────────────────────────────────────┐
│                                  All Kinds                                   │
└──────────────────────────────────────────────────────────────────────────────┘

   Basics                                                Lets the count be
     Version                  1.0                        changed.
     Enabled                  [X]
   Count                      [42]
   Offset                     [-7]
   Big                        [18446744073709551615]
   Lowest                     [-9223372036854775808]
   Mask                       [BEEF]
   Speed                      <Slow>
   Order                      <Disk>
                              <Network>
                              <Shell>
   Name                       first
   Password
   Date                       [02/29/2024]
                                                       ↓
┌──────────────────────────────────────────────────────────────────────────────┐
│                         F9=Reset to Defaults      F10=Save                   │
│ ↑↓=Move Highlight       <Spacebar>Toggle Checkbox Esc=Exit                   │
└──────────────────────────────────────────────────────────────────────────────┘

)");
  user_.MoveTo("Date");
  EXPECT_SEES("│ ↑↓→←=Move Highlight");
  EXPECT_SEES("│ +/- =Adjust Value");
}

TEST_F(Presenter, LaysOutTheFrontPageWithItsBannerAndWithoutEscape) {
  IfrOpcodeStream forms;
  const EFI_STRING_ID text = Must(StoreHiiString(form_.hii_handle(), 0, u"Banner"));
  forms.AppendFormSet(kFormsGuid, 0, 0, kFrontPageFormsGuid, [&] {
    forms.AppendForm(1, 0, [&] {
      forms.AppendBanner(text, 1, BannerAlignment::kLeft);
      forms.AppendBanner(text, 1, BannerAlignment::kRight);
      forms.AppendBanner(text, 6, BannerAlignment::kLeft);
      forms.AppendText(text, 0);
    });
  });
  ASSERT_OK(UpdatePackageList(form_.hii_handle(), Must(BuildHiiPackageList(kFormsGuid, {Must(forms.Finish())}))));
  // Tall enough for a form in a box, but the banner leaves the help only two rows.
  auto* browser = Must(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
  const EFI_HII_HANDLE list = form_.hii_handle();
  EFI_SCREEN_DESCRIPTOR small{0, 80, 0, 15};
  EXPECT_EQ(browser->SendForm(browser, &list, 1, &kFormsGuid, 0, &small, nullptr), EFI_INVALID_PARAMETER);
  Open();
  user_.Press(kEscape);
  EXPECT_EQ(Row(1) + Row(6) + Row(7), " Banner" + std::string(46, ' ') + "Banner   Banner");
  EXPECT_DOES_NOT_SEE("Esc=Exit");
}

TEST_F(Presenter, MovesScrollsAndWraps) {
  Generate([](LabelSection& page) {
    for (int number = 1; number <= 40; ++number) {
      page.AppendText(page.AddString(FormatText(u"Row %d", number)), 0);
      if (number == 20) page.AppendSubtitleOpcode(page.AddString(Numbered(20, "\n")));
    }
  });
  const struct {
    std::string key;
    int times;
    const char* top;
    const char* highlighted;
  } steps[] = {
      {kDown, 14, "Row 1", "Row 15"},   {"v", 1, "Row 2", "Row 16"},
      {"^", 15, "Row 1", "Row 1"},      {kUp, 1, "Row 32", "Nowhere"},
      {kDown, 1, "Row 1", "Row 1"},     {kPageDown, 1, "Row 16", "Row 16"},
      {kDown, 5, "line1", ""},          {kDown, 1, "line7", "Row 21"},
      {kPageUp, 1, "Row 12", "Row 12"}, {kPageDown, 4, "Row 37", "Nowhere"},
  };
  Open(kMoreForm);
  for (const auto& step : steps) {
    user_.Press(step.key, step.times);
    ASSERT_EQ(Row(4) + "|" + user_.Highlighted(), std::format("   {}|{}", step.top, step.highlighted))
        << user_.Screen();
  }
}

TEST_F(Presenter, KeepsThePageAndTellsTwinsApartWhenTheFormIsShownAgain) {
  Generate([](LabelSection& page) {
    const EFI_STRING_ID twin = page.AddString(u"Twin");
    for (int count = 0; count < 20; ++count) page.AppendText(twin, 0);
  });
  Open(kMoreForm);
  user_.Press(kDown, 17);
  user_.Press(kUp, 3);
  user_.Save();
  user_.Press(kDown, 3);
  EXPECT_DOES_NOT_SEE("Stored flag");
  user_.Press(kDown, 3);
  EXPECT_EQ(user_.Highlighted(), "Stored flag [X]");
}

TEST_F(Presenter, PagesLongHelpWithoutLosingALine) {
  Generate([](LabelSection& page) { page.AppendText(page.AddString(u"Topic"), page.AddString(Numbered(30, "\r\n"))); });
  Open(kMoreForm);
  const auto help = [&](size_t row) { return Row(row).substr(Row(row).find_first_not_of(' ', 57)); };
  for (const auto& [key, rows] : {std::pair("u", "line1 line2 More (D/d)"), {"d", "More (U/u) line15 More (D/d)"}}) {
    user_.Press(key);
    EXPECT_EQ(help(4) + " " + help(5) + " " + help(18), rows);
  }
  user_.Press("DD");
  EXPECT_EQ(help(5) + help(7), "line28line30");
  EXPECT_DOES_NOT_SEE("More (D/d)");
}

TEST_F(Presenter, ClipsWhatIsTooLong) {
  const std::u16string long_text(200, u'x');
  const RegisteredForms registered = Must(RegisteredForms::Of(form_.hii_handle()));
  ASSERT_OK(StoreHiiString(form_.hii_handle(), registered.form_sets[0].Title(), long_text.c_str()));
  const EFI_INPUT_KEY key{SCAN_F1, CHAR_NULL};
  ASSERT_OK(Must(LocateProtocol<BrowserExtrasInterface>())
                ->RegisterHotKey(&key, kBrowserSave | kBrowserExit, 0, long_text.c_str()));
  Open();
  EXPECT_EQ(Row(1), "│" + std::string(78, 'x') + "│");
  EXPECT_SEES("│ " + std::string(24, 'x') + "F9=Reset to Defaults");
  user_.Press(keys::Function(1));
  EXPECT_SEES("Save configuration changes and exit?");
  user_.Press("y");
  EXPECT_OK(*outcome_);

  DisplayedForm failed{
      .HiiHandle = form_.hii_handle(), .Status = BrowserStatus::kFormNotFound, .ErrorText = long_text.c_str()};
  DisplayResult result{};
  machine_.Launch([&] { Ignore(Must(LocateProtocol<FormPresenterInterface>())->DisplayFormPage(&failed, &result)); });
  EXPECT_SEES(" │" + std::string(77, 'x') + "│");
  user_.Press(kEnter);

  machine_.Launch([&] { ShowPopupBox({long_text, u"short"}); });
  EXPECT_EQ(Row(11), "│" + std::string(75, 'x') + "...│");
  user_.Press(kEnter);
}

TEST(ConsoleDrawing, MeasuresAndClipsByGlyphWidth) {
  constexpr Text kMixed = u"ab\uFFF1cd\uFFF0e";
  EXPECT_EQ(MeasureDisplayWidth(kMixed), 1 + 1 + 2 + 2 + 1);
  EXPECT_EQ(ClipToWidth(kMixed, 5).size(), 4U);  // A wide glyph is not cut in half.
  EXPECT_EQ(ClipToWidth(kMixed, 7), kMixed);
}

TEST_F(Presenter, RefusesAreasThatAreTooSmallAndStaysInsideOthers) {
  auto* browser = Must(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
  const EFI_HII_HANDLE list = form_.hii_handle();
  const auto send = [&](EFI_SCREEN_DESCRIPTOR area) {
    return browser->SendForm(browser, &list, 1, &kFormsGuid, 0, &area, nullptr);
  };
  for (const EFI_SCREEN_DESCRIPTOR area :
       {EFI_SCREEN_DESCRIPTOR{0, 81, 0, 25}, {0, 80, 0, 26}, {9, 9, 0, 25}, {0, 80, 5, 19}, {0, 14, 0, 25}}) {
    EXPECT_EQ(send(area), EFI_INVALID_PARAMETER);
  }
  machine_.Launch([&] { Ignore(send({10, 70, 5, 20})); });
  user_.Press(kDown, 20);
  for (size_t row = 0; row < 25; ++row) {
    EXPECT_TRUE(row >= 5 && row < 19 ? Row(row).starts_with("          ") || Row(row).empty() : Row(row).empty())
        << user_.Screen();
  }
}

TEST_F(Presenter, CountsAWarningDown) {
  const EFI_IFR_WARNING_IF warning{
      {EFI_IFR_NO_SUBMIT_IF_OP, sizeof(warning), 0}, Must(StoreHiiString(form_.hii_handle(), 0, u"Careful")), 3};
  DisplayedStatement check{.Opcode = &warning.Header};
  DisplayedForm form{.HiiHandle = form_.hii_handle(), .Highlighted = &check, .Status = BrowserStatus::kWarningIf};
  DisplayResult result{};
  const uint64_t start = machine_.Now();
  machine_.Launch([&] { Ignore(Must(LocateProtocol<FormPresenterInterface>())->DisplayFormPage(&form, &result)); });
  EXPECT_SEES("Careful");
  EXPECT_TRUE(machine_.Expect("3") && machine_.Expect("2") && machine_.Expect("1"));
  machine_.Finish();
  EXPECT_EQ((machine_.Now() - start) / Seconds(1), 3U);
}

TEST_F(Presenter, PopupsGiveTheButtonThatWasChosen) {
  auto* popup = Must(LocateProtocol<EFI_HII_POPUP_PROTOCOL>());
  const EFI_HII_HANDLE list = form_.hii_handle();
  const EFI_STRING_ID message = Must(StoreHiiString(list, 0, Numbered(30, "\n\r").c_str()));
  const struct {
    EFI_HII_POPUP_TYPE type;
    std::string typed;
    const char* buttons;
    EFI_HII_POPUP_SELECTION chosen;
  } cases[] = {
      {EfiHiiPopupTypeOk, "cn\r", "│  [ Ok ]  │", EfiHiiPopupSelectionOk},
      {EfiHiiPopupTypeOkCancel, "C", "│ [ Ok ]    [Cancel] │", EfiHiiPopupSelectionCancel},
      {EfiHiiPopupTypeYesNo, "oc" + kRight + "\r", "│ [ Yes ]    [ No ] │", EfiHiiPopupSelectionNo},
      {EfiHiiPopupTypeYesNoCancel, kLeft + "\r", "│ [ Yes ]   [ No ]   [Cancel] │", EfiHiiPopupSelectionCancel},
  };
  for (const auto& test : cases) {
    EFI_HII_POPUP_SELECTION chosen = EfiHiiPopupSelectionYes;
    machine_.Launch(
        [&] { EXPECT_OK(popup->CreatePopup(popup, EfiHiiPopupStyleWarning, test.type, list, message, &chosen)); });
    EXPECT_TRUE(Row(1).contains("WARNING") && Row(20).contains("line18") && Row(21).contains("......"))
        << user_.Screen();
    EXPECT_SEES(test.buttons);
    user_.Press(test.typed);
    EXPECT_EQ(chosen, test.chosen);
  }
  EXPECT_EQ(popup->CreatePopup(popup, EfiHiiPopupStyleInfo, EfiHiiPopupTypeOk, list, message + 1, nullptr),
            EFI_INVALID_PARAMETER);
}

TEST(PresenterImage, UnloadsWithoutATrace) {
  Machine machine;
  const EFI_HANDLE image = machine.Load("FormPresenter");
  ASSERT_OK(BootServices().StartImage(image, nullptr, nullptr));
  ASSERT_OK(BootServices().UnloadImage(image));
  EXPECT_EQ(FindProtocolInterface<FormPresenterInterface>(), nullptr);
  EXPECT_EQ(FindProtocolInterface<EFI_HII_POPUP_PROTOCOL>(), nullptr);
  EXPECT_TRUE(Must(ListAllHiiHandles()).empty());
}

}  // namespace
}  // namespace lumvo::tests
