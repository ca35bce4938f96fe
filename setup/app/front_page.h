// The front page: the machine's banner, the language, a link to each setup page, and the ways out.
#pragma once

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "setup/pages/common/display_mode.h"

namespace lumvo::setup::app {

class FrontPage : public FormDriver {
 public:
  FrontPage();
  virtual ~FrontPage() = default;

  // What the browser asked for when the user left the page.
  Result<EFI_BROWSER_ACTION_REQUEST> Show();

 protected:
  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnQuestion(QuestionEvent event) override;
  // The banner, the languages and the menu.
  Result<void> OnRegister() override;

 private:
  Result<void> ReadLanguages();
  Result<void> BuildMenu();
  void AppendMenuLinks();
  Result<void> ChooseLanguage(uint8_t index);

  LabelSection menu_{{kFrontPageFormsGuid, 0x1000, 0x1000, 0xFFFF}};
  AsciiString languages_;          // Separated by semicolons.
  Vector<String> language_names_;  // One for each of the languages.
  uint8_t current_language_ = 0;
};

// The texts of the banner's lines, the SMBIOS records' if there are any.
Result<void> FillBannerTexts(EFI_HII_HANDLE list);

}  // namespace lumvo::setup::app
