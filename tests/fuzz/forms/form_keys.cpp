// Any keys in the test form.
#include "tests/fuzz/forms/scripted_console.h"
#include "tests/images/test_form/test_form.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

using namespace test_form;

FUZZ(input) {
  static const Machine machine({.volume = {"FormPresenter"}, .console = false});
  TestForm form;
  Require(form.Register().has_value());
  // Once the keys run out the form is unregistered, which ends the browser's session so that
  // SendForm can return.
  const ScriptedConsole console(input, [&] { Ignore(form.Unregister()); });
  Require(form.SendForm(kFormsGuid).has_value());

  const Settings& saved = form.settings;
  Require(saved.count >= 5 && saved.count <= 200 && std::abs(saved.offset) <= 300 && saved.speed <= kFast);
  // Reordering may move the entries of the default order, but never drop, repeat or add one.
  Require(saved.date.Month <= 12 && saved.time.Hour < 24 && std::ranges::is_permutation(saved.order, Settings().order));
}

}  // namespace lumvo::tests
