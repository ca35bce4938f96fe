// Puts the browser's statuses, failed checks and questions about unsaved changes in dialogs, and reads the answers.
#include "setup/presenter/browser_messages.h"

#include "base/services/event.h"
#include "base/services/keys.h"
#include "setup/presenter/dialog.h"
#include "setup/presenter/texts.h"

namespace lumvo::setup::presenter {
namespace {

constexpr size_t kCountdownLength = 3;

struct StatusMessage {
  BrowserStatus status;
  TextId text;
  // Of a question:
  TextId prompt = {};
  TextId discard_answer = {};
  TextId go_to_form_answer = {};
};

constexpr StatusMessage kStatusMessages[] = {
    {BrowserStatus::kSaveFailed, kSaveFailed, kDiscardOrGo, kDiscardAnswer, kGoAnswer},
    {BrowserStatus::kFormNotFound, kFormNotFound},
    {BrowserStatus::kFormSuppressed, kFormSuppressed},
    {BrowserStatus::kBadDevicePath, kBadDevicePath},
    {BrowserStatus::kSaveFailedByNoSubmitIf, kNoSubmitCheckFailed, kDiscardOrCheck, kDiscardAnswer, kCheckAnswer},
    {BrowserStatus::kReconnectRequired, kReconnectRequired},
    {BrowserStatus::kReconnectFailed, kReconnectFailed},
    {BrowserStatus::kReconnectAfterChanges, kReconnectAfterChanges, kSaveOrDiscard, kNoAnswer, kYesAnswer},
};

struct ActionName {
  BrowserAction action;
  TextId first;
  TextId later;
};

constexpr ActionName kActionNames[] = {
    {kBrowserDiscard, kDiscardFirst, kDiscardFirst}, {kBrowserLoadDefaults, kLoadDefaultsFirst, kLoadDefaultsLater},
    {kBrowserSave, kSaveFirst, kSaveLater},          {kBrowserReset, kResetFirst, kResetLater},
    {kBrowserExit, kExitFirst, kExitLater},
};

StatusMessage MessageFor(BrowserStatus status) {
  for (const StatusMessage& message : kStatusMessages) {
    if (message.status == status) return message;
  }
  return {status, kBrowserError};
}

// The check that failed, if the browser points at it; otherwise all zero.
EFI_IFR_WARNING_IF FailedCheck(const DisplayedForm& form) {
  if (form.Highlighted == nullptr) return {};
  const Opcode opcode = OpcodeOf(*form.Highlighted);
  auto check = opcode.As<EFI_IFR_WARNING_IF>();
  if (form.Status == BrowserStatus::kWarningIf) return check;
  check.TimeOut = 0;
  if (form.Status == BrowserStatus::kNoSubmitIf && opcode.code() == EFI_IFR_NO_SUBMIT_IF_OP) return check;
  if (form.Status == BrowserStatus::kInconsistentIf && opcode.code() == EFI_IFR_INCONSISTENT_IF_OP) return check;
  return {};
}

BrowserAction AskAboutStatus(ScreenArea area, Text text, const StatusMessage& message) {
  while (true) {
    const EFI_INPUT_KEY key = ShowDialog(area, {{}, text, OwnText(message.prompt), {}});
    if (IsAnswer(key, OwnText(message.discard_answer))) return kBrowserDiscard;
    if (IsAnswer(key, OwnText(message.go_to_form_answer))) return kBrowserGoToForm;
  }
}

Result<void> ShowTimedWarning(ScreenArea area, Text text, int seconds) {
  const Event timer = TRY(Event::CreateTimer(TimerPeriodic, Seconds(1)));
  for (; seconds > 0; --seconds) {
    DrawDialog(area, {{}, text, OwnText(kPressEnter), {}, FixedText<kCountdownLength>(u"%d", seconds).View()});
    while (const auto key = AwaitKeyOr(timer.Get())) {
      if (key->UnicodeChar == CHAR_CARRIAGE_RETURN) return {};
    }
  }
  return {};
}

// Empty for an action that is not asked about.
Result<String> QuestionAbout(BrowserAction action) {
  String question;
  for (const ActionName& name : kActionNames) {
    if ((action & name.action) == 0) continue;
    if (!question.empty()) TRY(question.Append(OwnText(kAnd)));
    TRY(question.Append(OwnText(question.empty() ? name.first : name.later)));
  }
  if (!question.empty()) TRY(question.Append(OwnText(kQuestionMark)));
  return question;
}

}  // namespace

void ShowBrowserStatus(ScreenArea area, const DisplayedForm& form, DisplayResult& result) {
  const StatusMessage message = MessageFor(form.Status);
  const EFI_IFR_WARNING_IF check = FailedCheck(form);
  String check_text;
  Text text = form.ErrorText != nullptr ? form.ErrorText : OwnText(message.text);
  if (check.Warning != 0) {
    check_text = GetStringOrPlaceholder(form.HiiHandle, check.Warning);
    text = check_text;
  }

  if (message.prompt != 0) {
    result.Action = AskAboutStatus(area, text, message);
  } else if (check.TimeOut == 0 || !ShowTimedWarning(area, text, check.TimeOut)) {
    ShowMessage(area, text);
  }
}

BrowserAction AskToSaveChanges(ScreenArea area) {
  Ignore(ReadKey());
  const Text empty = OwnText(kEmptyLine);
  while (true) {
    const EFI_INPUT_KEY key =
        ShowDialog(area, {empty, OwnText(kSaveAndExitQuestion), OwnText(kSaveAndExitKeys), empty});
    if (key.ScanCode == SCAN_ESC) return kBrowserRedisplay;
    if (IsAnswer(key, OwnText(kSaveKey))) return kBrowserSave;
    if (IsAnswer(key, OwnText(kDiscardKey))) return kBrowserDiscard;
  }
}

bool ConfirmAction(ScreenArea area, BrowserAction action) {
  const auto question = QuestionAbout(action);
  if (!question) return false;
  if (question->empty()) return true;
  while (true) {
    const EFI_INPUT_KEY key = ShowDialog(area, {{}, *question, OwnText(kConfirmOrIgnore), {}});
    if (IsAnswer(key, OwnText(kYesAnswer))) return true;
    if (IsAnswer(key, OwnText(kNoAnswer)) || key.ScanCode == SCAN_ESC) return false;
  }
}

}  // namespace lumvo::setup::presenter
