// A shell command that a driver provides.
#pragma once

#include "uefi/protocol/shell_parameters.h"

struct EFI_SYSTEM_TABLE;

struct EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL {
  static constexpr EFI_GUID kGuid = "3C7200E9-005F-4EA4-87DE-A3DFAC8A27C3"_guid;

  const CHAR16* CommandName;
  SHELL_STATUS (*Handler)(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL* self, EFI_SYSTEM_TABLE* system_table,
                          EFI_SHELL_PARAMETERS_PROTOCOL* parameters, EFI_SHELL_PROTOCOL* shell);
  // A manual page in a pool buffer, which the caller frees.
  CHAR16* (*GetHelp)(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL* self, const char* language);
};
static_assert(sizeof(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL) == 24);
