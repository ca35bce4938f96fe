// Someone at the terminal of a hosted machine, who finds their way through setup forms by what the screen shows.
//
//   Machine machine({.volume = {"FormPresenter", "BootSetupApp"}});
//   machine.Launch("BootSetupApp");
//   FormUser user(machine);
//   user.Choose("Boot Maintenance Manager");
//   user.Enter("Auto Boot Time-out", "7");
//   user.Save();
#pragma once

#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

// What is looked for is a part of a row. Whatever cannot be found throws, with the screen in the message.
class FormUser {
 public:
  explicit FormUser(Machine& machine) : machine_(machine) {}

  void Press(std::string_view typed, int times = 1);
  bool Sees(std::string_view text) const { return machine_.Display().Shows(text); }
  std::string Screen() const { return machine_.Display().Text(); }

  // The first row of the highlighted option, without the help beside it and with single blanks: "Count [42]".
  std::string Highlighted() const;

  // Each moves the highlight down, and around, to the option.
  void MoveTo(std::string_view option);
  std::string Read(std::string_view option);
  void Choose(std::string_view option);

  // Replaces the value of a numeric or string.
  void Enter(std::string_view option, std::string_view typed);

  // Chooses an entry of a one-of.
  void Pick(std::string_view option, std::string_view entry);

  // In the file explorer, a file at the top of the machine's disk, whose volume has no label.
  void ChooseFile(std::string_view file) {
    Choose("NO VOLUME LABEL");
    Choose(file);
  }

  // Each presses the hot key, and confirms.
  void Save() { Press(keys::Function(10) + "y"); }
  void LoadDefaults() { Press(keys::Function(9) + "y"); }

 private:
  void PressUntil(const std::string& key, std::string_view wanted, const std::function<std::string()>& current);

  Machine& machine_;
};

}  // namespace lumvo::tests
