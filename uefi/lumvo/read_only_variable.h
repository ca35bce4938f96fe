// Makes a variable read-only.
#pragma once

#include "uefi/types.h"

struct ReadOnlyVariableRequestProtocol {
  static constexpr EFI_GUID kGuid = "CD3D0A05-9E24-437C-A891-1EE053DB7638"_guid;

  EFI_STATUS (*RequestToLock)(ReadOnlyVariableRequestProtocol* self, const CHAR16* name, const EFI_GUID* vendor);
};
