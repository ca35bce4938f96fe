// Any op-codes in the test form, shown by the browser and the presenter to someone who tries every statement.
#include "base/hii/config_validator.h"
#include "tests/fuzz/fuzz.h"
#include "tests/images/test_form/test_form.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

using namespace test_form;

FUZZ(input) {
  Machine machine({.volume = {"FormPresenter"}});
  TestForm form;
  Require(form.Register().has_value());
  if (!UpdateFormBetweenLabels(form.hii_handle(), {kFormsGuid, kMoreForm, 1, 2}, input)) return;
  HiiConfigValidator({}, 0, ValidatorAction::kValidate);

  machine.Launch([&] { Ignore(form.SendForm(kFormsGuid, kMoreForm)); });
  for (int statement = 0; statement < 3; ++statement) machine.Send("+\r1-\r" + keys::kDown);
  machine.Type(keys::Function(9) + "y" + keys::Function(10) + "y" + keys::kPageDown);
}

}  // namespace lumvo::tests
