// Status codes, reset and file authentication.
#include "pei/core/platform_calls.h"

#include "uefi/ppi/progress_code.h"
#include "uefi/ppi/reset.h"

namespace lumvo::pei::core {
namespace {

constexpr EFI_GUID kCallerGuid = "52C05B14-0B98-496C-BC3B-04B50211D680"_guid;

struct [[gnu::packed]] FileHandleData {
  EFI_STATUS_CODE_DATA header;
  EFI_PEI_FILE_HANDLE file;
};

void ReportMissingReset(PeiFoundationRecord& record) {
  ReportCoreStatus(record, EFI_ERROR_CODE | EFI_ERROR_MINOR, EFI_SW_PS_EC_RESET_NOT_AVAILABLE);
}

EFI_STATUS KeepSecurityPpi(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR*, void* ppi) {
  auto& record = PeiFoundationRecord::From(services);
  if (record.security == nullptr) record.security = static_cast<const EFI_PEI_SECURITY2_PPI*>(ppi);
  return EFI_SUCCESS;
}

bool IsRefused(PeiFoundationRecord& record, uint32_t authentication, EFI_PEI_FILE_HANDLE file,
               EFI_PEI_FV_HANDLE volume) {
  if (record.security == nullptr) {
    return (authentication & EFI_AUTH_STATUS_IMAGE_SIGNED) != 0 &&
           (authentication & (EFI_AUTH_STATUS_NOT_TESTED | EFI_AUTH_STATUS_TEST_FAILED)) != 0;
  }
  BOOLEAN defer = false;
  const EFI_STATUS verdict =
      record.security->AuthenticationState(&record.services, record.security, authentication, volume, file, &defer);
  return defer || verdict == EFI_SECURITY_VIOLATION;
}

}  // namespace

EFI_STATUS ReportStatusCode(const EFI_PEI_SERVICES** services, EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                            uint32_t instance, const EFI_GUID* caller, const EFI_STATUS_CODE_DATA* data) {
  const auto* ppi = PeiFoundationRecord::From(services).ppis.Find<EFI_PEI_PROGRESS_CODE_PPI>();
  if (ppi == nullptr) return EFI_NOT_AVAILABLE_YET;
  return ppi->ReportStatusCode(services, type, value, instance, caller, data);
}

void ResetSystem2(EFI_RESET_TYPE type, EFI_STATUS status, size_t size, const void* data) {
  auto& record = PeiFoundationRecord::Current();
  const auto* ppi = record.ppis.Find<EFI_PEI_RESET2_PPI>();
  if (ppi == nullptr) return ReportMissingReset(record);
  ppi->ResetSystem(type, status, size, data);
}

EFI_STATUS ResetSystem(const EFI_PEI_SERVICES** services) {
  ResetSystem2(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  auto& record = PeiFoundationRecord::From(services);
  if (const auto* ppi = record.ppis.Find<EFI_PEI_RESET_PPI>()) return ppi->ResetSystem(services);
  ReportMissingReset(record);
  return EFI_NOT_AVAILABLE_YET;
}

void ReportCoreStatus(PeiFoundationRecord& record, EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE operation,
                      const EFI_STATUS_CODE_DATA* data) {
  Ignore(
      record.table.ReportStatusCode(&record.services, type, EFI_SOFTWARE_PEI_CORE | operation, 0, &kCallerGuid, data));
}

void ReportPeimStatus(PeiFoundationRecord& record, EFI_STATUS_CODE_VALUE operation, EFI_PEI_FILE_HANDLE file) {
  alignas(EFI_STATUS_CODE_DATA) const FileHandleData data{
      {sizeof(EFI_STATUS_CODE_DATA), sizeof(EFI_PEI_FILE_HANDLE), EFI_STATUS_CODE_SPECIFIC_DATA_GUID}, file};
  ReportCoreStatus(record, EFI_PROGRESS_CODE, operation, reinterpret_cast<const EFI_STATUS_CODE_DATA*>(&data));
}

void WatchForSecurityPpi(PeiFoundationRecord& record) {
  static constexpr EFI_PEI_NOTIFY_DESCRIPTOR kNotify{
      EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &EFI_PEI_SECURITY2_PPI::kGuid,
      KeepSecurityPpi};
  Ignore(record.ppis.AddNotifyDescriptors(record.heap, &kNotify));
}

Result<void> CheckFileAuthentication(PeiFoundationRecord& record, uint32_t authentication, EFI_PEI_FILE_HANDLE file,
                                     EFI_PEI_FV_HANDLE volume) {
  return IsRefused(record, authentication, file, volume) ? EFI_SECURITY_VIOLATION : EFI_SUCCESS;
}

}  // namespace lumvo::pei::core
