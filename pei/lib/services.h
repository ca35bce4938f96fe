// The services of the PEI core, as its modules call them.
#pragma once

#include <new>

#include "base/memory/bytes.h"
#include "uefi/pi/pei_services.h"

namespace lumvo::pei::inline lib {

// The flags of the only, or last, descriptor of a list.
inline constexpr size_t kLastPpi = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
inline constexpr size_t kLastCallback = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;

// The 8 bytes below the interrupt descriptor table, which the PEI core keeps pointing at its services.
const EFI_PEI_SERVICES**& IdtServicesSlot();
inline const EFI_PEI_SERVICES** FetchPeiServices() { return IdtServicesSlot(); }

// CallPei(&EFI_PEI_SERVICES::SetBootMode, mode): any service that takes the services pointer first.
auto CallPei(auto service, auto... arguments) {
  const EFI_PEI_SERVICES** services = FetchPeiServices();
  return ((*services)->*service)(services, arguments...);
}

// Descriptors must stay where they are for the rest of the phase.
EFI_STATUS CallInstallPpi(const EFI_PEI_PPI_DESCRIPTOR* list);
EFI_STATUS CallNotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR* list);

// Installs a PPI that has no interface.
template <class Marker>
EFI_STATUS InstallMarkerPpi() {
  static constexpr EFI_PEI_PPI_DESCRIPTOR kDescriptor{kLastPpi, &Marker::kGuid, nullptr};
  return CallInstallPpi(&kDescriptor);
}

Result<const EFI_PEI_PPI_DESCRIPTOR*> CallLocatePpi(const EFI_GUID& guid, size_t instance = 0);

// The interface, or null.
template <class Ppi>
const Ppi* CallLocatePpi(size_t instance = 0) {
  const auto descriptor = CallLocatePpi(Ppi::kGuid, instance);
  return descriptor ? static_cast<const Ppi*>((*descriptor)->Ppi) : nullptr;
}

EFI_BOOT_MODE CallGetBootMode();
void CallReportStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, const EFI_GUID* caller = nullptr);

// Each gives 0 or null on failure. The HOB list, and with it the pool, moves when permanent memory arrives.
void* CallGetHobList();
void* CallCreateHob(uint16_t type, uint16_t length);
void* CallAllocatePool(size_t size);
EFI_PHYSICAL_ADDRESS CallAllocatePages(EFI_MEMORY_TYPE type, size_t pages);
// A page of boot-services data for a new page table, or 0.
inline uint64_t AllocateTablePage() { return CallAllocatePages(EfiBootServicesData, 1); }

EFI_STATUS CallFreePages(EFI_PHYSICAL_ADDRESS address, size_t pages);

// An object in pool memory, which this phase never frees.
template <class T, class... Arguments>
Result<T*> NewInPool(Arguments&&... arguments) {
  void* memory = CallAllocatePool(sizeof(T));
  if (memory == nullptr) return EFI_OUT_OF_RESOURCES;
  return new (memory) T{std::forward<Arguments>(arguments)...};
}

}  // namespace lumvo::pei::inline lib
