// The services that record who uses which interface.
#pragma once

#include "uefi/boot_services.h"

namespace lumvo::firmware_core::dxe {

EFI_STATUS HandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface);
EFI_STATUS OpenProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface, EFI_HANDLE agent,
                        EFI_HANDLE controller, uint32_t attributes);
EFI_STATUS CloseProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller);
EFI_STATUS OpenProtocolInformation(EFI_HANDLE handle, const EFI_GUID* protocol,
                                   EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries, size_t* count);

// Asks the driver that has the interface open to stop. Says whether there was one.
bool DisconnectDriverOf(EFI_HANDLE handle, const EFI_GUID& protocol);

// For an image that goes away.
void CloseAllOpensOf(EFI_HANDLE agent);

}  // namespace lumvo::firmware_core::dxe
