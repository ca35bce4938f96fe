// Any keys in the test form.
#include "tests/fuzz/fuzz.h"
#include "tests/images/test_form/test_form.h"
#include "tests/support/forms/form_user.h"

namespace lumvo::tests {

using namespace test_form;

FUZZ(input) {
  Machine machine({.volume = {"FormPresenter"}});
  TestForm form;
  Require(form.Register().has_value());
  machine.Launch([&] { Ignore(form.SendForm(kFormsGuid)); });
  FormUser(machine).Mash(input);

  const Settings& saved = form.settings;
  Require(saved.count >= 5 && saved.count <= 200 && std::abs(saved.offset) <= 300 && saved.speed <= kFast);
  Require(saved.date.Month <= 12 && saved.time.Hour < 24 && std::ranges::is_permutation(saved.order, Settings().order));
}

}  // namespace lumvo::tests
