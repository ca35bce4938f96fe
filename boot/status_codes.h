// Reports of the boot's progress and failures to the firmware's status-code protocol, if there is one.
#pragma once

#include "base/text/text.h"
#include "uefi/protocol/status_code.h"

namespace lumvo::boot {

// Our own operations of EFI_SOFTWARE_DXE_BS_DRIVER, the subclass of everything that is reported here.
inline constexpr EFI_STATUS_CODE_VALUE kAboutToLoadImage = 0x8000;
inline constexpr EFI_STATUS_CODE_VALUE kAboutToStartImage = 0x8001;
inline constexpr EFI_STATUS_CODE_VALUE kSetVariableFailed = 0x8002;

// The variable's terminated name and its data follow.
struct SetVariableFailureData {
  static constexpr EFI_GUID kGuid = "F6EE6DBB-D67F-4EA0-8B96-6A71B19D84AD"_guid;

  EFI_GUID vendor;
  uint64_t name_size;
  uint64_t data_size;
  EFI_STATUS result;
  uint32_t attributes;
  uint32_t padding;
};
static_assert(sizeof(SetVariableFailureData) == 48);

// EFI_UNSUPPORTED without the protocol, and for a code that is no progress, error or debug code.
Result<void> SendStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE operation,
                            const EFI_STATUS_CODE_DATA* data = nullptr);

// The data is the pieces, one behind the other. More than 512 bytes need pool memory, and so TPL_NOTIFY or below.
Result<void> SendStatusCodeWithData(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE operation,
                                    const EFI_GUID& data_type, std::initializer_list<Bytes> pieces);

void SendProgressCode(EFI_STATUS_CODE_VALUE operation);
void SignalBootImageError(EFI_STATUS_CODE_VALUE operation, EFI_STATUS status);

// For a write whose failure is no reason to stop a boot.
void SetVariableReportingFailure(TerminatedText name, const EFI_GUID& vendor, uint32_t attributes, Bytes data);

}  // namespace lumvo::boot
