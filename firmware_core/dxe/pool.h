// The pool services.
#pragma once

#include "base/image/image.h"
#include "base/memory/pool.h"

namespace lumvo::firmware_core::dxe {

EFI_STATUS AllocatePool(EFI_MEMORY_TYPE type, size_t size, void** buffer);
EFI_STATUS FreePool(void* buffer);

// An object that the operating system leaves in place.
template <class T>
Result<Box<T>> MakeRuntimeBox() {
  void* memory = nullptr;
  TRY(BootServices().AllocatePool(EfiRuntimeServicesData, sizeof(T), &memory));
  return Box<T>::Adopt(new (memory) T());
}

}  // namespace lumvo::firmware_core::dxe
