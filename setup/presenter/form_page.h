// One display of a form: draws it and follows the keys until there is something to tell the browser.
#pragma once

#include "setup/presenter/editors.h"
#include "setup/presenter/help_column.h"
#include "setup/presenter/saved_highlight.h"

namespace lumvo::setup::presenter {

class FormPage {
 public:
  FormPage(DisplayedForm& form, const Layout& layout, Menu menu, SavedHighlight& saved, DisplayResult& result);

  Result<void> Run();

 private:
  enum class Next { kReadKey, kRepaint, kReturn };

  const MenuOptionRecord* highlighted() const { return menu_.empty() ? nullptr : &menu_[position_.highlight]; }
  int RowOf(int option) const { return layout_.page_top() + navigator_.RowOf(option, position_.page); }

  DisplayedStatement* FindValueToRepair() const;
  void SetPosition(MenuPosition position);
  void DrawSurroundings();

  Next ReadKeys();
  Next OnScanCode(uint16_t scan_code);
  Next OnCharacter(CHAR16 character);
  Next OnMove(Move move);
  Next OnHotKey(uint16_t scan_code);
  Next Select();
  Next Adjust(Adjustment adjustment);
  Next RunEditor(Adjustment adjustment);
  Next ReturnAction(BrowserAction action);

  DisplayedForm& form_;
  const Layout& layout_;
  const Menu menu_;
  SavedHighlight& saved_;
  DisplayResult& result_;
  const MenuNavigator navigator_;
  HelpColumn help_;
  MenuPosition position_;
};

}  // namespace lumvo::setup::presenter
