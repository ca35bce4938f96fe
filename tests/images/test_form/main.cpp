// Shows the test form until the user leaves it.
#include "tests/images/test_form/test_form.h"

EFI_STATUS lumvo::Main() {
  tests::test_form::TestForm form;
  TRY(form.Register());
  return form.SendForm(tests::test_form::kFormsGuid).Status();
}
