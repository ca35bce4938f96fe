// Owners for memory that a PCI device can reach.
#pragma once

#include "base/memory/bytes.h"
#include "base/memory/sizes.h"
#include "uefi/protocol/pci_io.h"

namespace lumvo::firmware_core::devices::virtio {

// Lends bytes to a device. What it wrote is in them once the mapping has ended.
class DmaMapping {
 public:
  DmaMapping() = default;
  DmaMapping(DmaMapping&& other) noexcept { *this = std::move(other); }
  DmaMapping& operator=(DmaMapping&& other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~DmaMapping() {
    if (state_.pci != nullptr) Ignore(state_.pci->Unmap(state_.pci, state_.token));
  }

  static Result<DmaMapping> Map(EFI_PCI_IO_PROTOCOL& pci, EFI_PCI_IO_PROTOCOL_OPERATION operation, Bytes bytes) {
    DmaMapping mapping;
    size_t size = bytes.size();
    TRY(pci.Map(&pci, operation, const_cast<uint8_t*>(bytes.data()), &size, &mapping.state_.address,
                &mapping.state_.token));
    mapping.state_.pci = &pci;
    if (size != bytes.size()) return EFI_OUT_OF_RESOURCES;
    return mapping;
  }

  uint64_t DeviceAddress() const { return state_.address; }

 private:
  struct {
    EFI_PCI_IO_PROTOCOL* pci = nullptr;
    void* token = nullptr;
    uint64_t address = 0;
  } state_;
};

// A record, page-aligned and at first zero, that we and a device use at the same time.
template <PlainData T>
class SharedRecord {
 public:
  explicit SharedRecord(EFI_PCI_IO_PROTOCOL& pci) : pci_(pci) {}
  SharedRecord(const SharedRecord&) = delete;
  ~SharedRecord() {
    mapping_ = DmaMapping();
    if (record_ != nullptr) Ignore(pci_.FreeBuffer(&pci_, PagesFor(sizeof(T)), record_));
  }

  // Allocates the record the first time, and zeroes it every time.
  Result<void> Prepare() {
    if (record_ == nullptr) {
      TRY(pci_.AllocateBuffer(&pci_, AllocateAnyPages, EfiBootServicesData, PagesFor(sizeof(T)), &record_, 0));
    }
    MemoryZero(MutableBytesAt(record_, sizeof(T)));
    mapping_ = TRY(DmaMapping::Map(pci_, EfiPciIoOperationBusMasterCommonBuffer, BytesAt(record_, sizeof(T))));
    return {};
  }

  T* operator->() const { return static_cast<T*>(record_); }

  // Of one of the record's members.
  uint64_t DeviceAddressOf(const auto& member) const {
    return mapping_.DeviceAddress() + (AddressOf(&member) - AddressOf(record_));
  }

 private:
  EFI_PCI_IO_PROTOCOL& pci_;
  void* record_ = nullptr;
  DmaMapping mapping_;
};

}  // namespace lumvo::firmware_core::devices::virtio
