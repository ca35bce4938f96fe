// Asks the user to press Enter in a pop-up box, then resets the machine.
#include "setup/pages/common/reset_prompt.h"

#include "base/hii/popup_box.h"
#include "base/services/protocol.h"
#include "setup/pages/common/common.texts.h"
#include "uefi/lumvo/form_presenter.h"

namespace lumvo::setup::pages {

void AskForResetAndReset() {
  const Result<String> changed = kResetNeeded.Fetch();
  const Result<String> press_enter = kPressEnterToReset.Fetch();
  ShowPopupBoxUntilEnter({changed ? changed->View() : Text(), press_enter ? press_enter->View() : Text()});
  RuntimeServices().ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

void ResetIfBrowserRequires() {
  const auto* extras = FindProtocolInterface<BrowserExtrasInterface>();
  if (extras != nullptr && extras->IsResetRequired()) AskForResetAndReset();
}

}  // namespace lumvo::setup::pages
