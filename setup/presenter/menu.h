// The statements of a form as the options of a menu: their texts, and the room that each takes.
#pragma once

#include "base/text/string.h"
#include "setup/presenter/layout.h"

namespace lumvo::setup::presenter {

struct MenuOptionRecord {
  Opcode opcode() const { return OpcodeOf(*statement); }
  bool IsEnabled() const { return !grayed_out && !read_only; }
  bool CanTakeHighlight() const;

  DisplayedStatement* statement;
  String prompt;
  String value;  // Or a text statement's second text.
  int prompt_column;
  int prompt_width;  // At which the prompt wraps.
  int prompt_gap;    // The blanks behind that.
  int lines;
  bool has_value_column;
  bool grayed_out;
  bool read_only;
};

using Menu = Vector<MenuOptionRecord>;

// Of the nested statements, only the first level is shown.
Result<Menu> BuildMenu(const DisplayedForm& form, const Layout& layout);

}  // namespace lumvo::setup::presenter
