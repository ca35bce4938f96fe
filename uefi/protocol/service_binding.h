// Service binding: makes and removes the children of a network service, each a handle with the service's protocol.
#pragma once

#include "uefi/types.h"

struct EFI_SERVICE_BINDING_PROTOCOL {
  EFI_STATUS (*CreateChild)(EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE* child);
  EFI_STATUS (*DestroyChild)(EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE child);
};
static_assert(sizeof(EFI_SERVICE_BINDING_PROTOCOL) == 16);
