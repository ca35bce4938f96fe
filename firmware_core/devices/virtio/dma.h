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

// Pages, at first zero, that we and a device use at the same time.
class SharedMemory {
 public:
  explicit SharedMemory(EFI_PCI_IO_PROTOCOL& pci) : pci_(pci) {}
  SharedMemory(const SharedMemory&) = delete;
  ~SharedMemory() {
    mapping_ = DmaMapping();
    if (!bytes_.empty()) Ignore(pci_.FreeBuffer(&pci_, PagesFor(bytes_.size()), bytes_.data()));
  }

  // Allocates the pages the first time, and zeroes them every time. Later calls may not ask for more.
  Result<void> Prepare(size_t size) {
    if (size > bytes_.size() && !bytes_.empty()) return EFI_BAD_BUFFER_SIZE;
    if (bytes_.empty()) {
      void* pages = nullptr;
      TRY(pci_.AllocateBuffer(&pci_, AllocateAnyPages, EfiBootServicesData, PagesFor(size), &pages, 0));
      bytes_ = MutableBytesAt(pages, size);
    }
    MemoryZero(bytes_);
    mapping_ = TRY(DmaMapping::Map(pci_, EfiPciIoOperationBusMasterCommonBuffer, bytes_));
    return {};
  }

  MutableBytes View() const { return bytes_; }
  uint64_t DeviceAddress() const { return mapping_.DeviceAddress(); }

 private:
  EFI_PCI_IO_PROTOCOL& pci_;
  MutableBytes bytes_;
  DmaMapping mapping_;
};

// A record in shared memory.
template <PlainData T>
class SharedRecord {
 public:
  explicit SharedRecord(EFI_PCI_IO_PROTOCOL& pci) : memory_(pci) {}

  Result<void> Prepare() { return memory_.Prepare(sizeof(T)); }

  T* operator->() const { return reinterpret_cast<T*>(memory_.View().data()); }
  T& operator*() const { return *operator->(); }

  // Of one of the record's members.
  uint64_t DeviceAddressOf(const auto& member) const {
    return memory_.DeviceAddress() + (AddressOf(&member) - AddressOf(memory_.View().data()));
  }

 private:
  SharedMemory memory_;
};

}  // namespace lumvo::firmware_core::devices::virtio
