// Makes an option of each statement that is shown, with its prompt, indent and the lines that it needs.
#include "setup/presenter/menu.h"

#include "setup/presenter/texts.h"
#include "setup/presenter/value_text.h"
#include "setup/presenter/wrapping.h"

namespace lumvo::setup::presenter {
namespace {

// Turns the statements of a form into one flat list of options, each nested statement right behind
// its parent. For each, the texts are fetched first, then it is settled whether there is a value
// column, then the prompt gets its column and width, and last the lines are counted. This order
// matters, since each step reads what the earlier ones stored. An option points to its statement,
// so the statements must outlive the menu.
void PlacePrompt(MenuOptionRecord& option, const Layout& layout, bool nested) {
  const int indent = nested ? Layout::kNestedIndent : 0;
  option.prompt_column = layout.menu_left() + Layout::kPromptIndent + indent;
  if (layout.modal) {
    option.prompt_gap = Layout::kPromptIndent;
    option.prompt_width = layout.menu_width() - 2 * Layout::kPromptIndent;
  } else {
    option.prompt_gap = option.has_value_column ? 1 : 2;
    // Without a value column the prompt takes that room too. With a prompt width of 30 and a value
    // width of 20, an option that is not nested wraps at 30 - 1 = 29 with the column and at 50 - 2
    // = 48 without it.
    const int room = layout.prompt_width() + (option.has_value_column ? 0 : layout.value_width());
    option.prompt_width = room - option.prompt_gap - indent;
  }
}

int MenuOptionLines(const MenuOptionRecord& option, const Layout& layout) {
  if (IsDateOrTime(option.opcode())) return 1;
  // The taller text decides. The 1 gives even an option without texts a row.
  return std::max({1, LineWrapper(option.prompt, option.prompt_width).Count(),
                   LineWrapper(option.value, layout.value_width() - 1).Count()});
}

Result<MenuOptionRecord> NewMenuOptionRecord(DisplayedStatement& statement, const DisplayedForm& form,
                                             const Layout& layout, bool nested) {
  const Opcode opcode = OpcodeOf(statement);
  MenuOptionRecord option{
      .statement = &statement,
      .prompt = GetStringOrPlaceholder(form.HiiHandle, opcode.statement().Prompt),
      .has_value_column = !opcode.IsAnyOf(
          {EFI_IFR_SUBTITLE_OP, EFI_IFR_PASSWORD_OP, EFI_IFR_ACTION_OP, EFI_IFR_RESET_BUTTON_OP, EFI_IFR_REF_OP}),
      .grayed_out =
          (statement.Attribute & (kStatementGrayedOut | kStatementLocked)) != 0 || (form.Attribute & kFormLocked) != 0,
      .read_only = (statement.Attribute & kStatementReadOnly) != 0};
  option.value = TRY(ValueText(statement, form.HiiHandle));
  if (opcode.code() == EFI_IFR_TEXT_OP) {
    const EFI_STRING_ID second_text = opcode.As<EFI_IFR_TEXT>().TextTwo;
    if (second_text != 0) option.value = GetStringOrPlaceholder(form.HiiHandle, second_text);
    // If both the value and the second text are empty, the prompt gets the whole width.
    option.has_value_column = !option.value.empty();
  }
  PlacePrompt(option, layout, nested);
  option.lines = MenuOptionLines(option, layout);
  return option;
}

}  // namespace

bool MenuOptionRecord::CanTakeHighlight() const {
  if (opcode().code() == EFI_IFR_SUBTITLE_OP || !IsEnabled()) return false;
  return !prompt.empty() || !value.empty() || IsDateOrTime(opcode());
}

Result<Menu> BuildMenu(const DisplayedForm& form, const Layout& layout) {
  Menu menu;
  for (DisplayedStatement& statement : Statements(form.Statements)) {
    // This also passes over whatever is nested in the statement.
    if (OpcodeOf(statement).code() == EFI_IFR_GUID_OP) continue;
    TRY(menu.Append(TRY(NewMenuOptionRecord(statement, form, layout, false))));
    for (DisplayedStatement& nested : Statements(statement.Nested)) {
      if (OpcodeOf(nested).code() == EFI_IFR_GUID_OP) continue;
      TRY(menu.Append(TRY(NewMenuOptionRecord(nested, form, layout, true))));
    }
  }
  return menu;
}

}  // namespace lumvo::setup::presenter
