// Sends status codes, with their data where there is some, and reports a failed variable write as one.
#include "boot/status_codes.h"

#include "base/memory/byte_writer.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "base/services/variable.h"
#include "uefi/lumvo/application_files.h"

namespace lumvo::boot {
namespace {

constexpr size_t kMostDataOnStack = 512;

}  // namespace

Result<void> SendStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE operation,
                            const EFI_STATUS_CODE_DATA* data) {
  const EFI_STATUS_CODE_TYPE kind = type & EFI_STATUS_CODE_TYPE_MASK;
  if (kind != EFI_PROGRESS_CODE && kind != EFI_ERROR_CODE && kind != EFI_DEBUG_CODE) return EFI_UNSUPPORTED;
  const auto* reporter = FindProtocolInterface<EFI_STATUS_CODE_PROTOCOL>();
  if (reporter == nullptr) return EFI_UNSUPPORTED;
  return reporter->ReportStatusCode(type, EFI_SOFTWARE_DXE_BS_DRIVER | operation, 0, &BootSetupAppFileGuid, data);
}

Result<void> SendStatusCodeWithData(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE operation,
                                    const EFI_GUID& data_type, std::initializer_list<Bytes> pieces) {
  size_t size = 0;
  for (const Bytes piece : pieces) size += piece.size();
  if (size > UINT16_MAX) return EFI_BAD_BUFFER_SIZE;

  alignas(uint64_t) uint8_t on_stack[sizeof(EFI_STATUS_CODE_DATA) + kMostDataOnStack];
  MutableBytes record = on_stack;
  Buffer in_pool;
  if (size > kMostDataOnStack) {
    if (CurrentTpl() > TPL_NOTIFY) return EFI_OUT_OF_RESOURCES;
    in_pool = TRY(Buffer::ForOverwrite(sizeof(EFI_STATUS_CODE_DATA) + size));
    record = in_pool;
  }

  ByteWriter writer(record);
  writer.Write(EFI_STATUS_CODE_DATA{sizeof(EFI_STATUS_CODE_DATA), static_cast<uint16_t>(size), data_type});
  for (const Bytes piece : pieces) writer.WriteBytes(piece);
  return SendStatusCode(type, operation, reinterpret_cast<const EFI_STATUS_CODE_DATA*>(record.data()));
}

void SendProgressCode(EFI_STATUS_CODE_VALUE operation) { Ignore(SendStatusCode(EFI_PROGRESS_CODE, operation)); }

void SignalBootImageError(EFI_STATUS_CODE_VALUE operation, EFI_STATUS status) {
  const EFI_RETURN_STATUS_EXTENDED_DATA record{.ReturnStatus = status};
  Ignore(SendStatusCodeWithData(EFI_ERROR_CODE | EFI_ERROR_MINOR, operation, EFI_STATUS_CODE_SPECIFIC_DATA_GUID,
                                {BytesOf(record).subspan(sizeof(record.DataHeader))}));
}

void SetVariableReportingFailure(TerminatedText name, const EFI_GUID& vendor, uint32_t attributes, Bytes data) {
  const Result<void> written = WriteVariable(name, vendor, attributes, data);
  if (written) return;
  const Bytes name_bytes = name.BytesWithTerminator();
  const SetVariableFailureData failure{.vendor = vendor,
                                       .name_size = name_bytes.size(),
                                       .data_size = data.size(),
                                       .result = written.error(),
                                       .attributes = attributes};
  Ignore(
      SendStatusCodeWithData(EFI_ERROR_CODE, kSetVariableFailed, failure.kGuid, {BytesOf(failure), name_bytes, data}));
}

}  // namespace lumvo::boot
