// Finds the services table without a global variable, and turns its statuses into values.
#include "pei/lib/services.h"

#include "base/machine/hardware.h"

namespace lumvo::pei::inline lib {

const EFI_PEI_SERVICES**& IdtServicesSlot() {
  return *PointerAt<const EFI_PEI_SERVICES**>(hardware::ReadIdtRegister().base - sizeof(void*));
}

EFI_STATUS CallInstallPpi(const EFI_PEI_PPI_DESCRIPTOR* list) { return CallPei(&EFI_PEI_SERVICES::InstallPpi, list); }

EFI_STATUS CallNotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR* list) { return CallPei(&EFI_PEI_SERVICES::NotifyPpi, list); }

Result<const EFI_PEI_PPI_DESCRIPTOR*> CallLocatePpi(const EFI_GUID& guid, size_t instance) {
  const EFI_PEI_PPI_DESCRIPTOR* descriptor = nullptr;
  void* interface = nullptr;
  TRY(CallPei(&EFI_PEI_SERVICES::LocatePpi, &guid, instance, &descriptor, &interface));
  return descriptor;
}

EFI_BOOT_MODE CallGetBootMode() {
  EFI_BOOT_MODE mode = 0;
  return EFI_ERROR(CallPei(&EFI_PEI_SERVICES::GetBootMode, &mode)) ? BOOT_WITH_FULL_CONFIGURATION : mode;
}

void CallReportStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, const EFI_GUID* caller) {
  Ignore(CallPei(&EFI_PEI_SERVICES::ReportStatusCode, type, value, 0U, caller, nullptr));
}

void* CallGetHobList() {
  void* list = nullptr;
  return EFI_ERROR(CallPei(&EFI_PEI_SERVICES::GetHobList, &list)) ? nullptr : list;
}

void* CallCreateHob(uint16_t type, uint16_t length) {
  void* hob = nullptr;
  return EFI_ERROR(CallPei(&EFI_PEI_SERVICES::CreateHob, type, length, &hob)) ? nullptr : hob;
}

void* CallAllocatePool(size_t size) {
  void* buffer = nullptr;
  return EFI_ERROR(CallPei(&EFI_PEI_SERVICES::AllocatePool, size, &buffer)) ? nullptr : buffer;
}

EFI_PHYSICAL_ADDRESS CallAllocatePages(EFI_MEMORY_TYPE type, size_t pages) {
  EFI_PHYSICAL_ADDRESS address = 0;
  return pages == 0 || EFI_ERROR(CallPei(&EFI_PEI_SERVICES::AllocatePages, type, pages, &address)) ? 0 : address;
}

EFI_STATUS CallFreePages(EFI_PHYSICAL_ADDRESS address, size_t pages) {
  return CallPei(&EFI_PEI_SERVICES::FreePages, address, pages);
}

}  // namespace lumvo::pei::inline lib
