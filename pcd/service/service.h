// The database as the DXE phase serves it: with UEFI variables behind some tokens, set-callbacks, SKUs and a lock.
#pragma once

#include "base/containers/vector.h"
#include "pcd/database.h"

namespace lumvo::pcd::service {

// The PEI phase's database, which is changed in place, and its image as stored. Either may be empty.
struct PeiImages {
  MutableBytes live;
  Bytes stored;
};

class Service {
 public:
  Result<void> Start(const PeiImages& pei, Buffer stored_dxe_image);

  const Database& Tokens() const { return database_; }

  // A SKU is chosen once, and only one that both images can be patched for.
  void SelectSku(uint64_t sku);
  uint64_t SystemSku() const { return database_.DxeImage().SystemSku(); }

  void* ReadPcdValue(size_t number, size_t width) const;
  Result<void> WritePcdValue(size_t number, size_t width, const void* data, size_t& size);
  Result<void> WritePcdValueByGuid(const EFI_GUID* space, size_t extended_number, size_t width, const void* data,
                                   size_t& size);

  Result<void> CallbackOnSet(size_t number, EFI_PCD_PROTOCOL_CALLBACK callback);
  Result<void> CancelCallback(size_t number, EFI_PCD_PROTOCOL_CALLBACK callback);

  // The name is a new pool buffer.
  Result<void> FillTokenInfo(const EFI_GUID* space, size_t number, EFI_PCD_INFO& info) const;

 private:
  struct SetCallbackEntry {
    uint64_t serial;
    size_t token;
    EFI_PCD_PROTOCOL_CALLBACK callback;
  };

  enum class Patched { kDxeImage, kBothImages };
  Result<void> ApplySkuPatches(uint64_t sku, Patched images) const;
  void RunCallbacks(size_t token, const EFI_GUID* space, size_t number, const void* data, size_t size) const;

  Database database_;
  Bytes stored_pei_image_;
  Buffer stored_dxe_image_;
  Buffer dxe_image_;
  Vector<SetCallbackEntry> callbacks_;  // In the order of registration.
  uint64_t last_serial_ = 0;
};

}  // namespace lumvo::pcd::service
