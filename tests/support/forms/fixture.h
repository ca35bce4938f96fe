// The test form on a machine with the presenter, and a driver whose answers a test can set.
#pragma once

#include <format>

#include "tests/images/test_form/test_form.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"

namespace lumvo::tests {

using namespace keys;
using namespace test_form;

class ScriptedForm : public TestForm {
 public:
  // What the driver has heard since it was last asked, as "changing 2, changed 2".
  std::string Heard() { return std::exchange(heard_, {}); }

  std::function<Result<void>(QuestionEvent)> on_question;  // EFI_UNSUPPORTED leaves it to the test form.
  EFI_STATUS save_status = EFI_SUCCESS;
  std::function<void(Settings&)> on_save;  // Alters what the driver keeps of a submit.

 private:
  void Note(const std::string& what) { heard_ += (heard_.empty() ? "" : ", ") + what; }

  Result<void> OnQuestion(QuestionEvent event) override {
    constexpr const char* kActions[] = {"changing", "changed", "retrieve", "open", "close", "submitted"};
    Note(std::format("{} {}", kActions[event.action], event.question));
    const Result<void> scripted = on_question ? on_question(event) : EFI_UNSUPPORTED;
    return scripted.Status() == EFI_UNSUPPORTED ? TestForm::OnQuestion(event) : scripted;
  }

  Result<void> SaveSettings(const Settings& submitted) override {
    Note("save");
    TRY(save_status);
    TRY(TestForm::SaveSettings(submitted));
    if (on_save) on_save(settings);
    return {};
  }

  std::string heard_;
};

class FormTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_OK(form_.Register()); }

  void Open(EFI_FORM_ID form = 0) {
    machine_.Launch([this, form] { outcome_ = form_.SendForm(kFormsGuid, form); });
  }

  // Fills the top of the second form.
  void Generate(const std::function<void(LabelSection&)>& contents) {
    ASSERT_OK(form_.section.Rebuild(form_.hii_handle(), [&] { contents(form_.section); }));
  }

  std::string Row(size_t row) const { return machine_.Display().Row(row); }

  Machine machine_{{.volume = {"FormPresenter"}}};
  FormUser user_{machine_};
  ScriptedForm form_;
  std::optional<Result<EFI_BROWSER_ACTION_REQUEST>> outcome_;
};

}  // namespace lumvo::tests

#define EXPECT_SEES(text) EXPECT_TRUE(user_.Sees(text)) << user_.Screen()
#define EXPECT_DOES_NOT_SEE(text) EXPECT_FALSE(user_.Sees(text)) << user_.Screen()
