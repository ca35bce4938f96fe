// The DmaRemapProtocol of a confidential guest, for transfers of up to four bytes.
#pragma once

#include <algorithm>

#include "base/machine/fw_cfg.h"
#include "uefi/lumvo/dma_remap.h"

namespace lumvo::tests {

// Gives the device a buffer of its own for the data.
struct BouncingRemap : DmaRemapProtocol {
  static BouncingRemap& Of(DmaRemapProtocol* self) { return *static_cast<BouncingRemap*>(self); }

  BouncingRemap() : DmaRemapProtocol() {
    AllocateBuffer = [](auto* self, auto, auto, auto, void** page, auto) {
      return *page = &Of(self).record, ++Of(self).held, EFI_SUCCESS;
    };
    FreeBuffer = [](auto* self, auto, auto) { return --Of(self).held, EFI_SUCCESS; };
    Map = [](auto* self, Operation operation, void* host, size_t* size, uint64_t* device, void** mapping) {
      ++Of(self).held;
      *mapping = operation == kDeviceWrites ? host : nullptr;
      *device = AddressOf(operation == kDeviceWrites ? &Of(self).bounce : host);
      if (operation == kDeviceWrites) *size = std::min(*size, sizeof(bounce));
      return EFI_SUCCESS;
    };
    Unmap = [](auto* self, void* mapping) {
      if (mapping != nullptr) *static_cast<uint32_t*>(mapping) = Of(self).bounce;
      return --Of(self).held, EFI_SUCCESS;
    };
  }

  FwCfgDmaRecord record{};
  uint32_t bounce = 0;
  int held = 0;
};

}  // namespace lumvo::tests
