// What the core leaves to PPIs of the platform: status codes, reset, and whether a file may be used.
#pragma once

#include "pei/core/record.h"

namespace lumvo::pei::core {

// Members of the services table.
EFI_STATUS ReportStatusCode(const EFI_PEI_SERVICES** services, EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                            uint32_t instance, const EFI_GUID* caller, const EFI_STATUS_CODE_DATA* data);
EFI_STATUS ResetSystem(const EFI_PEI_SERVICES** services);
void ResetSystem2(EFI_RESET_TYPE type, EFI_STATUS status, size_t size, const void* data);

// The operation is one of the PEI core's subclass. Nobody may be listening.
void ReportCoreStatus(PeiFoundationRecord& record, EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE operation,
                      const EFI_STATUS_CODE_DATA* data = nullptr);
void ReportPeimStatus(PeiFoundationRecord& record, EFI_STATUS_CODE_VALUE operation, EFI_PEI_FILE_HANDLE file);

// Makes the first security PPI that is installed the one that decides.
void WatchForSecurityPpi(PeiFoundationRecord& record);

// Fails, always with EFI_SECURITY_VIOLATION, when the file must not be used yet.
Result<void> CheckFileAuthentication(PeiFoundationRecord& record, uint32_t authentication, EFI_PEI_FILE_HANDLE file,
                                     EFI_PEI_FV_HANDLE volume);

}  // namespace lumvo::pei::core
