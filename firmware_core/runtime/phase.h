// Whether the boot services still run, and the move to virtual addresses once they do not.
#pragma once

#include "base/services/event.h"
#include "firmware_core/runtime/registry.h"

namespace lumvo::firmware_core::runtime {

Result<void> FollowBootPhase();
bool AtRuntime();

// Keeps notifications out of the runtime services. An operating system sees to that itself.
class [[nodiscard]] Exclusion {
 public:
  Exclusion();
  Exclusion(const Exclusion&) = delete;
  Exclusion& operator=(const Exclusion&) = delete;
  ~Exclusion();

 private:
  EFI_TPL old_tpl_ = 0;
};

EFI_STATUS SetVirtualAddressMap(size_t map_size, size_t descriptor_size, uint32_t descriptor_version,
                                const EFI_MEMORY_DESCRIPTOR* map);
EFI_STATUS ConvertPointer(size_t disposition, void** address);

// Has the function called when the addresses change, which is the time to call Convert.
Result<void> OnAddressChange(Notify notify);

template <class T>
void Convert(T*& pointer) {
  void* address = PointerAt(AddressOf(pointer));
  if (ConvertPointer(0, &address) == EFI_SUCCESS) pointer = PointerAt<T>(AddressOf(address));
}

template <class T>
void Convert(std::span<T>& view) {
  T* start = view.data();
  Convert(start);
  view = {start, view.size()};
}

}  // namespace lumvo::firmware_core::runtime
