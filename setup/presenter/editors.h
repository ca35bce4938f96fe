// The editors of questions. None stores anything: success means that the result goes back to the browser, with a new
// value if there is one. EFI_DEVICE_ERROR means that the user left the value as it was.
#pragma once

#include "setup/presenter/layout.h"

namespace lumvo::setup::presenter {

enum class Adjustment { kNone, kIncrease, kDecrease };

struct Edit {
  Opcode opcode() const { return OpcodeOf(statement); }

  const Layout& layout;
  DisplayedForm& form;
  DisplayedStatement& statement;
  DisplayResult& result;
  int row;
  int part;               // Of a date or time.
  Adjustment adjustment;  // In place of typing a number.
};

Result<void> EditNumericDateTime(const Edit& edit);
Result<void> EditString(const Edit& edit);
Result<void> EditPassword(const Edit& edit);
Result<void> EditOneOfOrOrderedList(const Edit& edit);

}  // namespace lumvo::setup::presenter
