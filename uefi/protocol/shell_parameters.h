// The arguments and standard streams that a shell installs on the image handle of each program it starts.
#pragma once

#include "uefi/protocol/shell.h"

struct EFI_SHELL_PARAMETERS_PROTOCOL {
  static constexpr EFI_GUID kGuid = "752F3136-4E16-4FDC-A22A-E5F46812F4CA"_guid;

  CHAR16** Argv;
  size_t Argc;
  SHELL_FILE_HANDLE StdIn;
  SHELL_FILE_HANDLE StdOut;
  SHELL_FILE_HANDLE StdErr;
};
static_assert(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL) == 40);
