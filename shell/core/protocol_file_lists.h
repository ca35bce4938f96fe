// The members of the shell protocol that deal in linked lists of EFI_SHELL_FILE_INFO.
#pragma once

#include "base/text/text.h"
#include "uefi/protocol/shell.h"

namespace lumvo::shell::core {

Result<void> FindFilesService(Text pattern, EFI_SHELL_FILE_INFO*& list);
Result<void> FindFilesInDirService(EFI_FILE_PROTOCOL& directory, EFI_SHELL_FILE_INFO*& list);

// Each needs a list that has its head.
Result<void> OpenFileListService(Text pattern, uint64_t mode, EFI_SHELL_FILE_INFO*& list);
Result<void> RemoveDupInFileListService(EFI_SHELL_FILE_INFO*& list);
Result<void> FreeFileListService(EFI_SHELL_FILE_INFO*& list);

}  // namespace lumvo::shell::core
