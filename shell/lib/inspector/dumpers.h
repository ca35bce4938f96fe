// The descriptions of single protocols on a handle. One that has nothing to say gives EFI_NOT_FOUND.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::inspector {

Result<String> DumpLoadedImage(EFI_HANDLE handle, bool verbose);
Result<String> DumpDevicePath(EFI_HANDLE handle, bool verbose);
Result<String> DumpImageDevicePath(EFI_HANDLE handle, bool verbose);
Result<String> DumpBusOverride(EFI_HANDLE handle, bool verbose);
Result<String> DumpEfiSpecVersion(EFI_HANDLE handle, bool verbose);
Result<String> DumpDebugSupport(EFI_HANDLE handle, bool verbose);

Result<String> DumpSimpleTextOut(EFI_HANDLE handle, bool verbose);
Result<String> DumpGraphicsOutput(EFI_HANDLE handle, bool verbose);
Result<String> DumpEdidDiscovered(EFI_HANDLE handle, bool verbose);
Result<String> DumpEdidActive(EFI_HANDLE handle, bool verbose);

Result<String> DumpBlockIo(EFI_HANDLE handle, bool verbose);
Result<String> DumpPartitionInfo(EFI_HANDLE handle, bool verbose);
Result<String> DumpPciRootBridgeIo(EFI_HANDLE handle, bool verbose);
Result<String> DumpPciIo(EFI_HANDLE handle, bool verbose);
Result<String> DumpUsbIo(EFI_HANDLE handle, bool verbose);

Result<String> DumpFirmwareImages(EFI_HANDLE handle, bool verbose);
Result<String> DumpAdapterInformation(EFI_HANDLE handle, bool verbose);

}  // namespace lumvo::shell::inspector
