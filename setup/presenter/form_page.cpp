// Runs one display of a form: draws the page, and turns each key into a move, an edit or an action for the browser.
#include "setup/presenter/form_page.h"

#include "base/services/keys.h"
#include "setup/presenter/browser_messages.h"
#include "setup/presenter/colors.h"
#include "setup/presenter/dialog.h"
#include "setup/presenter/key_help.h"
#include "setup/presenter/menu_drawing.h"
#include "setup/presenter/texts.h"
#include "setup/presenter/value_text.h"

namespace lumvo::setup::presenter {
namespace {

Result<void> HandleStatementValue(const Edit& edit) {
  switch (edit.opcode().code()) {
    case EFI_IFR_CHECKBOX_OP:
      edit.result.Value = {.Type = edit.statement.Value.Type, .Value = {.b = edit.statement.Value.Value.b == 0}};
      return {};
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_ORDERED_LIST_OP: return EditOneOfOrOrderedList(edit);
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP: return EditNumericDateTime(edit);
    case EFI_IFR_STRING_OP: return EditString(edit);
    case EFI_IFR_PASSWORD_OP: return EditPassword(edit);
    default: return {};
  }
}

}  // namespace

FormPage::FormPage(DisplayedForm& form, const Layout& layout, Menu menu, SavedHighlight& saved, DisplayResult& result)
    : form_(form),
      layout_(layout),
      menu_(std::move(menu)),
      saved_(saved),
      result_(result),
      navigator_(menu_, layout.page_rows()),
      help_(layout) {}

Result<void> FormPage::Run() {
  result_.Statement = nullptr;
  if (!menu_.empty()) SetPosition(saved_.ChoosePosition(form_, menu_, navigator_));
  do {
    DrawMenu(layout_, menu_, position_);
    DrawSurroundings();
    if (DisplayedStatement* statement = FindValueToRepair()) {
      ShowMessage(layout_.area, OwnText(kValueMismatch));
      saved_.Keep();
      return RepairValue(*statement, result_);
    }
  } while (ReadKeys() == Next::kRepaint);
  SetTextColor(kConsoleColor);
  return {};
}

// Only values on the page are repaired.
DisplayedStatement* FormPage::FindValueToRepair() const {
  for (int option = position_.page.option; std::cmp_less(option, menu_.size()); ++option) {
    if (RowOf(option) >= layout_.page_bottom()) break;
    if (NeedsRepair(*menu_[option].statement, form_.HiiHandle)) return menu_[option].statement;
  }
  return nullptr;
}

void FormPage::SetPosition(MenuPosition position) {
  position_ = position;
  saved_.RememberHighlight(form_, menu_, position);
  result_.Statement = highlighted()->statement;
}

void FormPage::DrawSurroundings() {
  DrawKeyHelpBar(layout_, form_, result_.Statement, false);
  help_.Show(highlighted(), form_.HiiHandle);
}

FormPage::Next FormPage::ReadKeys() {
  while (const auto key = AwaitKeyOr(form_.Refresh)) {
    const Next next = key->UnicodeChar == CHAR_NULL ? OnScanCode(key->ScanCode) : OnCharacter(key->UnicodeChar);
    if (next != Next::kReadKey) return next;
  }
  saved_.Keep();
  return ReturnAction(kBrowserRedisplay);
}

FormPage::Next FormPage::OnScanCode(uint16_t scan_code) {
  switch (scan_code) {
    case SCAN_UP: return OnMove(Move::kUp);
    case SCAN_DOWN: return OnMove(Move::kDown);
    case SCAN_LEFT: return OnMove(Move::kLeft);
    case SCAN_RIGHT: return OnMove(Move::kRight);
    case SCAN_PAGE_UP: return OnMove(Move::kPageUp);
    case SCAN_PAGE_DOWN: return OnMove(Move::kPageDown);
    case SCAN_ESC: return layout_.modal || layout_.front_page ? Next::kReadKey : ReturnAction(kBrowserLeaveForm);
    default: return layout_.modal ? Next::kReadKey : OnHotKey(scan_code);
  }
}

FormPage::Next FormPage::OnCharacter(CHAR16 character) {
  if (menu_.empty()) return Next::kReadKey;
  switch (WideCharUpper(character)) {
    case u'^': return OnMove(Move::kUp);
    case u'V': return OnMove(Move::kDown);
    case CHAR_CARRIAGE_RETURN: return Select();
    case u' ': return highlighted()->opcode().code() == EFI_IFR_CHECKBOX_OP ? Select() : Next::kReadKey;
    case u'+': return Adjust(Adjustment::kIncrease);
    case u'-': return Adjust(Adjustment::kDecrease);
    case u'D': help_.TurnPage(1); break;
    case u'U': help_.TurnPage(-1); break;
    default: break;
  }
  return Next::kReadKey;
}

FormPage::Next FormPage::OnMove(Move move) {
  if (menu_.empty()) return Next::kReadKey;
  const MenuPosition old = position_;
  SetPosition(navigator_.After(move, old));
  if (position_.page != old.page) return Next::kRepaint;
  if (position_ == old) return Next::kReadKey;

  if (old.highlight != position_.highlight) {
    DrawMenuOption(layout_, menu_[old.highlight], RowOf(old.highlight), std::nullopt);
    DrawSurroundings();
  }
  DrawMenuOption(layout_, *highlighted(), RowOf(position_.highlight), position_.part);
  return Next::kReadKey;
}

FormPage::Next FormPage::OnHotKey(uint16_t scan_code) {
  for (const FormHotKey& hot_key : HotKeysOf(form_)) {
    if (hot_key.Key->ScanCode != scan_code) continue;
    if (!ConfirmAction(layout_.area, hot_key.Action)) return Next::kRepaint;
    if ((hot_key.Action & kBrowserLoadDefaults) != 0) result_.DefaultId = hot_key.DefaultId;
    return ReturnAction(hot_key.Action);
  }
  return Next::kReadKey;
}

FormPage::Next FormPage::Select() {
  const Opcode opcode = highlighted()->opcode();
  if (!highlighted()->IsEnabled() || opcode.IsAnyOf({EFI_IFR_TEXT_OP, EFI_IFR_SUBTITLE_OP})) return Next::kReadKey;
  if (opcode.IsAnyOf({EFI_IFR_ACTION_OP, EFI_IFR_RESET_BUTTON_OP, EFI_IFR_REF_OP})) return Next::kReturn;
  DrawKeyHelpBar(layout_, form_, highlighted()->statement, true);
  return RunEditor(Adjustment::kNone);
}

FormPage::Next FormPage::Adjust(Adjustment adjustment) {
  const Opcode opcode = highlighted()->opcode();
  const bool steps =
      IsDateOrTime(opcode) || (opcode.code() == EFI_IFR_NUMERIC_OP && NumericRange::Of(opcode).step != 0);
  return steps && highlighted()->IsEnabled() ? RunEditor(adjustment) : Next::kReadKey;
}

FormPage::Next FormPage::RunEditor(Adjustment adjustment) {
  const int row = std::clamp(RowOf(position_.highlight), layout_.page_top(), layout_.page_bottom() - 1);
  const Edit edit{layout_, form_, *highlighted()->statement, result_, row, position_.part, adjustment};
  return HandleStatementValue(edit) ? Next::kReturn : Next::kRepaint;
}

FormPage::Next FormPage::ReturnAction(BrowserAction action) {
  result_.Action = action;
  return Next::kReturn;
}

}  // namespace lumvo::setup::presenter
