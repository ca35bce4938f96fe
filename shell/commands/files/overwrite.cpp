// Asks whether to overwrite.
#include "shell/commands/files/overwrite.h"

#include "shell/commands/files/commands.h"
#include "shell/lib/prompt.h"

namespace lumvo::shell::commands::files {

Result<bool> OverwriteQuestion::Ask() {
  if (answered_all_) return true;
  const UserResponse response =
      AskUserResponseHii(PromptKind::kYesNoAllCancel, kOverwriteQuestion).value_or(UserResponse::kCancel);
  if (response == UserResponse::kCancel) return EFI_ABORTED;
  answered_all_ = response == UserResponse::kAll;
  return response != UserResponse::kNo;
}

}  // namespace lumvo::shell::commands::files
