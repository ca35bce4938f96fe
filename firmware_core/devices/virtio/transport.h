// A virtio device on PCI, through the registers of version 1, which transitional devices have too.
#pragma once

#include <array>

#include "base/memory/bytes.h"
#include "uefi/protocol/pci_io.h"

namespace lumvo::firmware_core::devices::virtio {

enum class DeviceType : uint16_t { kNetwork = 1, kBlock = 2 };

// Where a queue's three parts are, as the device sees them.
struct QueueAddresses {
  uint64_t descriptors;
  uint64_t available;
  uint64_t used;
};

// A driver calls Negotiate, sets its queues up, and calls Start.
class Transport {
 public:
  static bool Matches(EFI_PCI_IO_PROTOCOL& pci, DeviceType type);

  // EFI_UNSUPPORTED for a device that has only the legacy registers.
  static Result<Transport> Find(EFI_PCI_IO_PROTOCOL& pci);

  EFI_PCI_IO_PROTOCOL& Pci() const { return *pci_; }

  // Resets the device, and gives those of the wanted features that it has.
  Result<uint64_t> Negotiate(uint64_t wanted) const;

  // The most descriptors that the queue can have; 0 if the device has no such queue.
  Result<uint16_t> QueueSize(uint16_t queue) const;

  // Gives the queue's doorbell, for Notify.
  Result<uint32_t> EnableQueue(uint16_t queue, uint16_t size, const QueueAddresses& addresses) const;
  Result<void> Start() const;
  Result<void> Notify(uint16_t queue, uint32_t doorbell) const;

  // Afterwards the device touches no memory.
  Result<void> Reset() const;

  // A field of the configuration that belongs to the type of device.
  template <std::unsigned_integral T>
  Result<T> ReadConfiguration(uint32_t offset) const {
    T value;
    TRY(Read(kDeviceRegion, offset, MutableBytesOf(value)));
    return value;
  }

 private:
  enum RegionKind : uint8_t { kCommonRegion = 1, kNotifyRegion, kInterruptRegion, kDeviceRegion, kRegionKinds };

  struct Region {
    uint8_t bar;
    uint32_t offset;
    uint32_t size;
  };

  explicit Transport(EFI_PCI_IO_PROTOCOL& pci) : pci_(&pci) {}

  Result<void> NoteCapability(uint8_t position);
  Result<void> Read(RegionKind kind, uint32_t offset, MutableBytes field) const;
  Result<void> Write(RegionKind kind, uint32_t offset, Bytes field) const;

  template <class T>
  struct Register;
  struct Common;
  template <class T>
  Result<T> Get(Register<T> field) const;
  template <class T>
  Result<void> Set(Register<T> field, std::type_identity_t<T> value) const;

  EFI_PCI_IO_PROTOCOL* pci_;
  std::array<Region, kRegionKinds> regions_{};
  uint32_t doorbell_spacing_ = 0;
};

}  // namespace lumvo::firmware_core::devices::virtio
