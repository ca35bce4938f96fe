// Lets drivers make a variable read-only until the next reset. Requests are taken until ready-to-boot.
#pragma once

#include "uefi/types.h"

struct ReadOnlyVariableRequestProtocol {
  static constexpr EFI_GUID kGuid = "CD3D0A05-9E24-437C-A891-1EE053DB7638"_guid;

  // EFI_ACCESS_DENIED once the platform is ready to boot; EFI_INVALID_PARAMETER for an empty name.
  EFI_STATUS (*RequestToLock)(const ReadOnlyVariableRequestProtocol* self, const CHAR16* name, const EFI_GUID* vendor);
};
