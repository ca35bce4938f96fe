// Any op-codes in the test form, shown by the browser and the presenter. The same bytes are the keys.
#include "base/hii/config_validator.h"
#include "base/hii/registered_forms.h"
#include "tests/fuzz/forms/scripted_console.h"
#include "tests/images/test_form/test_form.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

using namespace test_form;

FUZZ(input) {
  static const Machine machine({.volume = {"FormPresenter"}, .console = false});
  TestForm form;
  Require(form.Register().has_value());
  if (!UpdateFormBetweenLabels(form.hii_handle(), {kFormsGuid, kMoreForm, 1, 2}, input)) return;
  HiiConfigValidator({}, 0, ValidatorAction::kValidate);

  // No key need lead out of a modal form.
  const RegisteredForms registered = *RegisteredForms::Of(form.hii_handle());
  for (const FormSet& forms : registered.form_sets) {
    if (forms.forms.FindIf([](const Form& page) { return page.modal; }) != nullptr) return;
  }
  const ScriptedConsole console(input, [&] { Ignore(form.Unregister()); });
  Ignore(form.SendForm(kFormsGuid, kMoreForm));
}

}  // namespace lumvo::tests
