// Finds the highlight and the page again when the browser shows the same form with new records.
#pragma once

#include "setup/presenter/navigation.h"

namespace lumvo::setup::presenter {

class SavedHighlight {
 public:
  // The menu is not empty.
  void RememberHighlight(const DisplayedForm& form, const Menu& menu, MenuPosition position);

  // The next display is to take up where this one is left, whatever the browser wants highlighted.
  void Keep() { keep_ = true; }

  MenuPosition ChoosePosition(const DisplayedForm& form, const Menu& menu, const MenuNavigator& navigator);

 private:
  // A statement's question id, or else its op-code and how many just like it come first.
  class Identity {
   public:
    static Identity Of(const Menu& menu, int option);
    std::optional<int> FindIn(const Menu& menu) const;

   private:
    static constexpr size_t kLongestOpcode = INT8_MAX;

    bool Resembles(Opcode opcode) const;
    int CountSameOpcodeOptionsBefore(const Menu& menu, int option) const;

    EFI_QUESTION_ID question_ = 0;
    uint8_t opcode_[kLongestOpcode] = {};
    size_t opcode_size_ = 0;
    int duplicates_before_ = 0;
  };

  EFI_HII_HANDLE list_ = nullptr;
  EFI_FORM_ID form_ = 0;
  Identity highlight_;
  Identity top_;
  int skip_ = 0;
  bool keep_ = false;
};

}  // namespace lumvo::setup::presenter
