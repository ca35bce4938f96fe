// What the browser makes of the user's choices: storage, callbacks, and the way through forms.
#include "base/device_path/handles.h"
#include "base/hii/registered_forms.h"
#include "base/services/keys.h"
#include "base/services/variable.h"
#include "tests/support/forms/fixture.h"
#include "uefi/lumvo/form_presenter.h"

namespace lumvo::tests {
namespace {

// Plays the user against a browser that runs beside the test: a test sets the fixture's settings
// and its on_question hook, opens a form, sends keys through user_, then compares the screen, the
// callbacks and the settings. Edits stay in the browser until a save carries them to
// form_.settings. Heard hands over the callbacks since its last call and empties the log, so the
// place of a Heard call matters. outcome_ gets its value once the browser has returned, so tests
// read it after the key that leaves.
constexpr EFI_GUID kOtherGuid = "A47D20C9-5E18-4B63-9F02-C1B8376E54DA"_guid;
constexpr EFI_QUESTION_ID kGenerated = 100;

using Browser = FormTest;

bool Is(QuestionEvent event, EFI_BROWSER_ACTION action, EFI_QUESTION_ID question) {
  return event.action == action && event.question == question;
}

TEST_F(Browser, DrawsNothingWithoutAMatchAndMatchesAClass) {
  // The length of the serial output is the witness that the two failed calls sent nothing, not
  // even a cleared screen.
  const size_t printed = machine_.Serial().output.size();
  EXPECT_STATUS(form_.SendForm(kOtherGuid), EFI_NOT_FOUND);
  EXPECT_STATUS(form_.SendForm(kFormsGuid, 77), EFI_NOT_FOUND);
  EXPECT_EQ(machine_.Serial().output.size(), printed);
  machine_.Launch([&] { Ignore(form_.SendForm(EFI_HII_PLATFORM_SETUP_FORMSET_GUID)); });
  EXPECT_SEES("All Kinds");
}

TEST_F(Browser, CallsBackInOrder) {
  Open(kMoreForm);
  EXPECT_EQ(form_.Heard(), "open 15, open 17, open 18, open 20, retrieve 15, retrieve 17, retrieve 18, retrieve 20");
  // Entering 0 leaves the value as it was and brings no callback; the + changes it and brings the
  // pair.
  user_.Enter("Loose", "0");
  EXPECT_EQ(form_.Heard(), "");
  user_.Press("+");
  EXPECT_EQ(form_.Heard(), "changing 15, changed 15");
  user_.Press(kEscape);
  EXPECT_EQ(form_.Heard(), "close 15, close 17, close 18, close 20");
  EXPECT_EQ(Must(*outcome_), EFI_BROWSER_ACTION_REQUEST_NONE);

  Open();
  user_.Enter("Count", "9");
  form_.Heard();
  user_.Save();
  // The second save finds nothing changed, so a single save and submitted are heard for both.
  user_.Save();
  EXPECT_EQ(form_.Heard(), "save, submitted 2");
  user_.Choose("More");
  EXPECT_TRUE(form_.Heard().starts_with("changing 13, changed 13, close 2, "));
}

TEST_F(Browser, LetsTheDriverSupplyVetoAndAlterValues) {
  form_.on_question = [&](QuestionEvent event) -> Result<void> {
    if (Is(event, EFI_BROWSER_ACTION_RETRIEVE, kLoose)) event.value.u8 = 77;
    if (Is(event, EFI_BROWSER_ACTION_CHANGING, kCount) && event.value.u8 == 13) return EFI_ACCESS_DENIED;
    // A string travels by its identifier, so the driver alters it by storing other text under the
    // same one.
    if (Is(event, EFI_BROWSER_ACTION_CHANGING, kName))
      Must(StoreHiiString(form_.hii_handle(), event.value.string, u"altered"));
    if (Is(event, EFI_BROWSER_ACTION_CHANGED, kName)) {
      // This works on the edits, not on the stored settings. The name reads "altered" by now, so
      // its first character, 0x61, shows as mask 61; the typed text would have given 74.
      Settings edited = Must(form_.ReadEditedSettings());
      edited.mask = edited.name[0];
      return form_.WriteEditedSettings(edited);
    }
    return {};
  };
  Open();
  user_.Enter("Count", "13");
  EXPECT_EQ(user_.Highlighted(), "Count [42]");
  EXPECT_DOES_NOT_SEE("Configuration changed");
  user_.Enter("Name", "typed");
  EXPECT_EQ(user_.Highlighted(), "Name altered");
  EXPECT_EQ(user_.Read("Mask"), "Mask [61]");
  user_.Choose("More");
  EXPECT_EQ(user_.Read("Loose"), "Loose [77]");
}

TEST_F(Browser, ARepairCannotBeVetoed) {
  // The stored 9 is no option of the generated one-of, whose only value is 5, so opening the form
  // has to repair it. The hook refuses everything, and the repair must stand all the same.
  form_.settings.count = 9;
  Generate([](LabelSection& page) {
    page.AppendOneOfOpcode(
        {kGenerated, page.AddString(u"Stubborn"), 0, {1, offsetof(Settings, count)}, EFI_IFR_FLAG_CALLBACK},
        EFI_IFR_NUMERIC_SIZE_1, [&] { page.AppendOneOfOptionOpcode(page.AddString(u"Only"), 5); });
  });
  form_.on_question = [](QuestionEvent) { return EFI_ACCESS_DENIED; };
  Open(kMoreForm);
  user_.Press(kEnter);
  EXPECT_DOES_NOT_SEE("mismatch");
  EXPECT_EQ(user_.Highlighted(), "Stubborn <Only>");
}

TEST_F(Browser, NoAllocationThatFailsOnEntryCostsASetting) {
  form_.on_question = [&](QuestionEvent) {
    // If no allocation has failed by the time of a callback, one is made to fail from here, so the
    // failure falls on the way in and not on the later keys.
    if (!machine_.AllocationFailed()) machine_.FailAllocation(0);
    return EFI_UNSUPPORTED;
  };
  machine_.FailEachAllocation([&] {
    form_.settings = {};
    outcome_.reset();
    Open();
    // Sent blind, since the screen depends on which allocation failed. For the same reason the
    // loop below answers whatever escape brings up with n for no or d for discard.
    user_.Press(kDown + kDown + "+" + keys::Function(10) + "y");
    for (int attempt = 0; attempt < 5 && !outcome_; ++attempt) {
      user_.Press(kEscape);
      user_.Press("nd");
    }
    ASSERT_TRUE(outcome_) << user_.Screen();
    EXPECT_EQ(form_.settings.mask, Settings().mask);
    while (ReadKey()) {
    }
  });
}

TEST_F(Browser, AsksBeforeLeavingChangesBehind) {
  Open();
  user_.Pick("Speed", "Fast");
  EXPECT_SEES("Mind the heat");
  EXPECT_SEES("Configuration changed");
  user_.Press(kEscape);
  EXPECT_SEES("Changes have not saved. Save Changes and exit?");
  // Escape closes the question and keeps the edit; the next one asks again, and N leaves without
  // saving.
  user_.Press(kEscape);
  user_.Press(kEscape);
  user_.Press("N");
  EXPECT_EQ(Must(*outcome_), EFI_BROWSER_ACTION_REQUEST_NONE);
  EXPECT_EQ(form_.settings.speed, kSlow);
  const auto* extras = Must(LocateProtocol<BrowserExtrasInterface>());
  // The change was dropped, so no reset is due. The same question, saved as Medium below, does
  // call for one.
  EXPECT_FALSE(extras->IsResetRequired());

  Open();
  user_.Pick("Speed", "Medium");
  user_.Press(kEscape);
  user_.Press("y");
  EXPECT_EQ(Must(*outcome_), EFI_BROWSER_ACTION_REQUEST_RESET);
  EXPECT_EQ(form_.settings.speed, kMedium);
  EXPECT_TRUE(extras->IsResetRequired());
}

TEST_F(Browser, DetectsAChangeAgainstStorage) {
  Open();
  user_.Enter("Count", "9");
  EXPECT_SEES("Configuration changed");
  // 42 is the stored value, so entering it takes the edit back, and one escape leaves without a
  // question.
  user_.Enter("Count", "42");
  EXPECT_DOES_NOT_SEE("Configuration changed");
  user_.Press(kEscape);
  EXPECT_OK(*outcome_);
}

TEST_F(Browser, RoutesTheWholeStoreAndReadsItBackAfterASubmit) {
  form_.on_save = [](Settings& kept) { kept.count = 5; };
  Open();
  form_.settings.offset = 100;  // Behind the browser's back, which saves what it has shown.
  user_.Enter("Mask", "1");
  user_.Save();
  // The mask is the edit; the offset goes from 100 back to -7 because the save sends the whole
  // store.
  EXPECT_EQ(std::pair(form_.settings.mask, form_.settings.offset), std::pair(1U, int16_t{-7}));
  EXPECT_EQ(user_.Read("Count"), "Count [5]");
  EXPECT_DOES_NOT_SEE("Configuration changed");
}

TEST_F(Browser, CarriesOutWhatACallbackRequests) {
  // Here saves tells whether the mask, edited on the first form, reaches the settings, and leaves
  // whether the browser returns at once. Even requests about a form or a question act on that
  // mask, though they come from another form.
  const struct {
    EFI_BROWSER_ACTION_REQUEST request;
    bool saves;
    bool leaves;
  } cases[] = {
      {EFI_BROWSER_ACTION_REQUEST_SUBMIT, true, true},
      {EFI_BROWSER_ACTION_REQUEST_EXIT, false, true},
      {EFI_BROWSER_ACTION_REQUEST_FORM_APPLY, true, false},
      {EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY, true, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, false, false},
      {EFI_BROWSER_ACTION_REQUEST_RESET, false, true},  // Last, since the reset stays required.
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.request);
    form_.settings = {};
    outcome_.reset();
    form_.on_question = [&](QuestionEvent event) -> Result<void> {
      if (!Is(event, EFI_BROWSER_ACTION_CHANGED, kLoose)) return EFI_UNSUPPORTED;
      event.request = test.request;
      return {};
    };
    Open();
    user_.Enter("Mask", "1");
    user_.Choose("More");
    user_.MoveTo("Loose");
    user_.Press("+");
    EXPECT_EQ(form_.settings.mask, test.saves ? 1U : Settings().mask);
    EXPECT_EQ(outcome_.has_value(), test.leaves);
    if (!test.leaves) {
      EXPECT_DOES_NOT_SEE("Configuration changed");
      user_.Press(kEscape);
      user_.Press(kEscape);
    }
    const bool resets = test.request == EFI_BROWSER_ACTION_REQUEST_RESET;
    ASSERT_TRUE(outcome_) << user_.Screen();
    EXPECT_EQ(Must(*outcome_), resets ? EFI_BROWSER_ACTION_REQUEST_RESET : EFI_BROWSER_ACTION_REQUEST_NONE);
  }
}

TEST_F(Browser, SubmitsAndDiscardsOnRequestAndReturnsToTheLink) {
  Open();
  user_.Choose("More");
  EXPECT_EQ(user_.Highlighted(), "Stored flag [X]");
  // Both rounds clear a flag that starts set. Discarding writes no variable, so the second round
  // starts from set again and applies 0; had the first edit survived, this would end as 1.
  user_.Press(" ");
  user_.Choose("Discard and leave");
  EXPECT_EQ(user_.Highlighted(), "More");
  EXPECT_STATUS(ReadVariable<uint8_t>(kVariableName, kFormsGuid), EFI_NOT_FOUND);
  user_.Press(kEnter + " ");
  user_.Choose("Apply and leave");
  EXPECT_SEES("All Kinds");
  EXPECT_EQ(Must(ReadVariable<uint8_t>(kVariableName, kFormsGuid)), 0);
}

TEST_F(Browser, AFailedSaveOffersTheFormOrToDiscard) {
  form_.save_status = EFI_DEVICE_ERROR;
  Open();
  user_.Enter("Mask", "1");
  user_.Choose("More");
  user_.Save();
  EXPECT_SEES("Failed to Save");
  // The edit that failed to save is on the form before this one: g leads back to it with the edit
  // intact, and d restores the stored BEEF.
  user_.Press("g");
  EXPECT_EQ(user_.Highlighted(), "Mask [1]");
  user_.Save();
  user_.Press("d");
  EXPECT_EQ(user_.Highlighted(), "Mask [BEEF]");
}

TEST_F(Browser, LoadsDefaultsWhereThereAreAnyAndFollowsConditions) {
  Open();
  user_.Choose("Enabled");
  user_.Press(kDown);
  EXPECT_EQ(user_.Highlighted(), "Offset [-7]");
  user_.LoadDefaults();
  user_.Save();
  // Count goes from 42 to 10 and speed from slow to medium, while the offset keeps the -7 it
  // showed.
  const Settings& saved = form_.settings;
  EXPECT_EQ(std::tuple(saved.enabled, saved.count, saved.speed, saved.offset), std::tuple(1, 10, kMedium, -7));
}

TEST_F(Browser, ReadsUpdatedFormsAgainKeepingEditsAndHistory) {
  const auto link = [&](EFI_QUESTION_ID id, Text prompt) {
    Generate([&](LabelSection& page) { page.AppendActionOpcode({.id = id, .prompt = page.AddString(prompt)}); });
  };
  link(kGenerated, u"Old");
  form_.on_question = [&](QuestionEvent event) {
    // The page is rebuilt during the callback for question 100 and holds 101 afterwards, so no
    // "changed 100" is expected and the highlight ends on New.
    if (Is(event, EFI_BROWSER_ACTION_CHANGING, kGenerated)) link(kGenerated + 1, u"New");
    return EFI_UNSUPPORTED;
  };
  Open();
  user_.Enter("Count", "9");
  user_.Choose("More");
  user_.Enter("Loose", "3");
  form_.Heard();
  user_.Choose("Old");
  EXPECT_EQ(form_.Heard(), "changing 100");
  EXPECT_EQ(user_.Highlighted(), "New");
  EXPECT_EQ(user_.Read("Loose"), "Loose [3]");
  user_.Press(kEscape);
  EXPECT_EQ(user_.Read("Count"), "Count [9]");
}

TEST_F(Browser, ANestedCallSharesTheEditsAndSeesWhatTheDriverChanged) {
  form_.on_question = [&](QuestionEvent event) -> Result<void> {
    if (!Is(event, EFI_BROWSER_ACTION_CHANGED, kLoose)) return EFI_UNSUPPORTED;
    // The nested browser shows the driver's 99 for the count, which the user has not touched, but
    // keeps the user's BE00 over the driver's mask. Saving there leaves the outer form nothing to
    // save.
    form_.settings.count = 99;
    form_.settings.mask = 0x11111111;
    return form_.SendForm(kFormsGuid, kMainForm).Status();
  };
  Open();
  user_.Enter("Mask", "BE00");
  user_.Choose("More");
  user_.Enter("Loose", "1");
  EXPECT_EQ(user_.Read("Count") + user_.Read("Mask"), "Count [99]Mask [BE00]");
  user_.Save();
  user_.Press(kEscape);
  EXPECT_EQ(user_.Highlighted(), "Loose [1]");
  EXPECT_DOES_NOT_SEE("Configuration changed");
  EXPECT_EQ(form_.settings.mask, 0xBE00U);
}

TEST_F(Browser, FollowsLinksIntoOtherFormSetsAndSaysWhenItCannot) {
  IfrOpcodeStream forms;
  forms.AppendFormSet(kOtherGuid, 0, 0, kOtherGuid, [&] { forms.AppendForm(1, 0, [] {}); });
  const Buffer package = Must(forms.Finish());
  const HiiPackageList other = Must(AddHiiPackageList(kOtherGuid, form_.driver_handle(), {package}));
  // A link names the device by the text of its path, so Other needs the real one. Far is well
  // formed but matches no device, and Garbled cannot be parsed.
  const String path = Must(DevicePathToTextString(Must(DevicePathOfHandle(form_.driver_handle())), false, false));
  Generate([&](LabelSection& page) {
    page.AppendCrossFormSetGotoOpcode({.prompt = page.AddString(u"Other")}, kOtherGuid, page.AddString(path.View()));
    page.AppendCrossFormSetGotoOpcode({.prompt = page.AddString(u"Far")}, kOtherGuid, page.AddString(u"PciRoot(0x7)"));
    page.AppendCrossFormSetGotoOpcode({.prompt = page.AddString(u"Garbled")}, kOtherGuid, page.AddString(u"Pci(1,"));
  });
  Open(kMoreForm);
  for (const auto& [link, message] : {std::pair("Nowhere", "Form not found, return!"),
                                      {"Far", "Form not found"},
                                      {"Garbled", "Convert string to device path fail."}}) {
    user_.Choose(link);
    EXPECT_SEES(message);
    user_.Press(kEnter);
  }
  // The toggled flag is an unsaved edit, so the link asks first and y saves. The other form is
  // empty: enter and down find nothing to act on, and escape returns to the link.
  user_.Choose("Stored flag");
  user_.Choose("Other");
  user_.Press("y");
  EXPECT_DOES_NOT_SEE("Stored flag");
  user_.Press(kEnter + kDown + kEscape);
  EXPECT_EQ(user_.Highlighted(), "Other");
  EXPECT_EQ(user_.Read("Stored flag"), "Stored flag [ ]");
}

TEST_F(Browser, LeavesAFormSetWhoseDriverGoesAway) {
  form_.on_question = [&](QuestionEvent event) -> Result<void> {
    // The forms go away while the browser awaits this answer; it must return with success without
    // a further key.
    return Is(event, EFI_BROWSER_ACTION_CHANGING, kMore) ? form_.Unregister() : EFI_UNSUPPORTED;
  };
  Open();
  user_.Choose("More");
  EXPECT_OK(*outcome_);
}

TEST_F(Browser, ChecksPasswordsAndKeepsNone) {
  Open();
  user_.Choose("Password");
  user_.Press("secret\rsecrets\r");
  EXPECT_SEES("Passwords are not the same");
  // The first return closes the message, the second reopens the question. The confirmation stays
  // unfinished so that its stars can be seen; the return that starts the next keys completes it,
  // and from then on the old password is asked for.
  user_.Press("\r\rsecret\rsecret");
  EXPECT_SEES("******");
  user_.Press("\r\rguess\r");
  EXPECT_SEES("Incorrect password");
  user_.Press("\r\rsecret\r");
  EXPECT_SEES("Please type in your new password");
  user_.Press("hidden\rhidden\r");

  const Buffer exported = Must(ExportPackageLists(form_.hii_handle()));
  // The strings in the package lists are searched for the two-byte form of each password.
  for (const Text typed : {u"secret", u"guess", u"hidden"})
    EXPECT_FALSE(AsAscii(exported).contains(AsAscii(BytesOf(typed))));
  EXPECT_FALSE(machine_.Serial().output.contains("secret"));
}

TEST_F(Browser, SetsTheClock) {
  Open(kMoreForm);
  user_.MoveTo("Clock");
  // Two steps right reach the year; one return opens it for entry and the other sets the clock.
  user_.Press(kRight + kRight + "\r2031\r");
  EFI_TIME now;
  ASSERT_OK(RuntimeServices().GetTime(&now, nullptr));
  EXPECT_EQ(now.Year, 2031);
}

}  // namespace
}  // namespace lumvo::tests
