// Builds the test form set's two forms, and answers its actions and the old-then-new steps of its password.
#include "tests/images/test_form/test_form.h"

#include "base/services/variable.h"
#include "tests/images/test_form/test_form.texts.h"

namespace lumvo::tests::test_form {
namespace {

constexpr EFI_VARSTORE_ID kVariableStore = 2;
constexpr EFI_FORM_ID kMissingForm = 99;

Question Unstored(QuestionId id, EFI_STRING_ID prompt) { return {id, prompt, 0, {}, EFI_IFR_FLAG_CALLBACK}; }

void BuildMoreForm(IfrOpcodeStream& forms) {
  forms.AppendGuidLabelOpcode(1);
  forms.AppendGuidLabelOpcode(2);
  forms.AppendCheckboxOpcode({kFlag, kFlagText, 0, {kVariableStore, 0}}, true);
  forms.AppendNumericQuestion(Unstored(kLoose, kLooseText), EFI_IFR_DISPLAY_UINT_DEC, {.step = 1});
  forms.AppendDateQuestion({kClock, kClockText}, QF_DATE_STORAGE_TIME);
  forms.AppendActionOpcode({kApply, kApplyText});
  forms.AppendActionOpcode({kDiscard, kDiscardText});
  forms.AppendGotoOpcode({kNowhere, kNowhereText}, kMissingForm);
  forms.AppendHiddenAction({kHidden});
}

}  // namespace

TestForm::TestForm(bool forms_wait_for_reader)
    : BufferFormDriver(
          texts, {.list_guid = kFormsGuid, .path_guid = kFormsGuid, .forms_wait_for_reader = forms_wait_for_reader},
          {1, kFormsGuid, kStoreName}) {}

Question TestForm::Stored(QuestionId id, EFI_STRING_ID prompt, size_t offset, uint8_t flags) const {
  return {id, prompt, 0, Field(offset), flags};
}

void TestForm::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(kFormsGuid, kTitleText, kTitleText, EFI_HII_PLATFORM_SETUP_FORMSET_GUID, [&] {
    DeclareStore(forms);
    forms.AppendVariableStore(kVariableStore, kFormsGuid, kVariableName, sizeof(BOOLEAN), kPersistentVariable);
    forms.AppendForm(kMainForm, kTitleText, [&] { BuildMainForm(forms); });
    forms.AppendForm(kMoreForm, kMoreTitleText, [&] { BuildMoreForm(forms); });
  });
}

void TestForm::BuildMainForm(IfrOpcodeStream& forms) const {
  forms.AppendSubtitleOpcode(kBasicsText, true);
  forms.AppendText(kVersionText, 0, kVersionValueText);
  forms.AppendCheckboxOpcode({kEnabled, kEnabledText, kEnabledHelpText, Field(offsetof(Settings, enabled))}, true);
  forms.AppendEndOpcode();
  forms.AppendGrayOutIf(FormCondition::Equals(kEnabled, 0), [&] {
    forms.AppendNumericQuestion(Stored(kCount, kCountText, offsetof(Settings, count), EFI_IFR_FLAG_CALLBACK),
                                EFI_IFR_DISPLAY_UINT_DEC, {5, 200, 100}, 10);
  });
  forms.AppendNumericQuestion(Stored(kOffset, kOffsetText, offsetof(Settings, offset)), EFI_IFR_NUMERIC_SIZE_2,
                              {static_cast<uint64_t>(-300), 300, 1});
  forms.AppendNumericQuestion(Stored(kBig, kBigText, offsetof(Settings, big)),
                              EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_UINT_DEC, {.step = 2});
  forms.AppendNumericQuestion(Stored(kLowest, kLowestText, offsetof(Settings, lowest)), EFI_IFR_NUMERIC_SIZE_8,
                              {static_cast<uint64_t>(INT64_MIN), INT64_MAX, 2});
  forms.AppendNumericQuestion(Stored(kMask, kMaskText, offsetof(Settings, mask)),
                              EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_HEX, {});
  forms.AppendOneOfOpcode(Stored(kSpeed, kSpeedText, offsetof(Settings, speed), EFI_IFR_FLAG_RESET_REQUIRED),
                          EFI_IFR_NUMERIC_SIZE_1, [&] {
                            forms.AppendOneOfOptionOpcode(kSlowText, kSlow);
                            forms.AppendOneOfOptionOpcode(kMediumText, kMedium, true);
                            forms.AppendOneOfOptionOpcode(kFastText, kFast);
                          });
  forms.AppendSuppressIf(FormCondition::Differs(kSpeed, kFast), [&] { forms.AppendSubtitleOpcode(kHeatText); });
  forms.AppendOrderedList(Stored(kOrder, kOrderText, offsetof(Settings, order)), EFI_IFR_NUMERIC_SIZE_2, 4, [&] {
    forms.AppendOneOfOptionOpcode(kDiskText, 1);
    forms.AppendOneOfOptionOpcode(kNetworkText, 2);
    forms.AppendOneOfOptionOpcode(kShellText, 3);
  });
  forms.AppendStringQuestion(Stored(kName, kNameText, offsetof(Settings, name), EFI_IFR_FLAG_CALLBACK), 3, 8);
  forms.AppendPasswordQuestion(Unstored(kPassword, kPasswordText), 1, 10);
  forms.AppendDateQuestion(Stored(kDate, kDateText, offsetof(Settings, date)));
  forms.AppendTimeQuestion(Stored(kTime, kTimeText, offsetof(Settings, time)));
  forms.AppendGotoOpcode(Unstored(kMore, kMoreText), kMoreForm);
}

Result<void> TestForm::OnQuestion(QuestionEvent event) {
  if (event.action == EFI_BROWSER_ACTION_CHANGING && event.question == kPassword) return OnPassword(event.value.string);
  if (event.action != EFI_BROWSER_ACTION_CHANGED) return EFI_UNSUPPORTED;
  if (event.question == kApply) event.request = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
  if (event.question == kDiscard) event.request = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
  return {};
}

// The old password comes first, the empty one if none is set, and then the new one.
Result<void> TestForm::OnPassword(EFI_STRING_ID typed) {
  const bool verified = std::exchange(password_verified_, false);
  if (typed == 0) return {};
  String text = TRY(FetchHiiString(hii_handle(), typed));
  if (verified) {
    password_ = std::move(text);
    return {};
  }
  password_verified_ = text == password_;
  return password_verified_ ? EFI_SUCCESS : EFI_NOT_READY;
}

Result<void> TestForm::SaveSettings(const Settings& submitted) {
  settings = submitted;
  return {};
}

}  // namespace lumvo::tests::test_form
