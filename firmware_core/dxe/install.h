// The services that put interfaces on handles and take them off.
#pragma once

#include "uefi/boot_services.h"

namespace lumvo::firmware_core::dxe {

EFI_STATUS InstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol, EFI_INTERFACE_TYPE type,
                                    const void* interface);
EFI_STATUS ReinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol, const void* old_interface,
                                      const void* new_interface);
EFI_STATUS UninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol, const void* interface);
EFI_STATUS InstallMultipleProtocolInterfaces(EFI_HANDLE* handle, ...);
EFI_STATUS UninstallMultipleProtocolInterfaces(EFI_HANDLE handle, ...);

}  // namespace lumvo::firmware_core::dxe
