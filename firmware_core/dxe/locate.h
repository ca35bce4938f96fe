// The services that search the handle database, and that tell of new interfaces.
#pragma once

#include "uefi/boot_services.h"

namespace lumvo::firmware_core::dxe {

EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE search, const EFI_GUID* protocol, void* key, size_t* size,
                        EFI_HANDLE* buffer);
EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE search, const EFI_GUID* protocol, void* key, size_t* count,
                              EFI_HANDLE** buffer);
EFI_STATUS LocateProtocol(const EFI_GUID* protocol, void* key, void** interface);
EFI_STATUS LocateDevicePath(const EFI_GUID* protocol, const EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device);
EFI_STATUS ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocols, size_t* count);
EFI_STATUS RegisterProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event, void** key);

void SignalProtocolNotifies(const EFI_GUID& protocol);
void ForgetProtocolNotifies(EFI_EVENT event);

}  // namespace lumvo::firmware_core::dxe
