// A virtio 1.x device on PCI, played through PCI I/O: its configuration space with the vendor capabilities that
// find the common registers, the doorbells and the device's own configuration in BAR 0, its queues, and its reset.
// A test's device derives from it and says what the device holds and does when a queue is notified.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "base/device_path/device_path.h"
#include "base/services/protocol.h"
#include "uefi/protocol/pci_io.h"

namespace lumvo::tests {

class FakeVirtioPci {
 public:
  struct Shape {
    uint16_t device_id;  // The PCI device ID, which names the kind of device.
    uint32_t features;   // The first word of the features offered; the second offers version 1 alone.
    uint16_t queues, queue_size;
    uint32_t configuration_size;  // Of the device's own configuration.
    std::optional<uint8_t> slot;  // Gives the function the device path Pci(slot,0x0).
  };

  explicit FakeVirtioPci(const Shape& shape);
  virtual ~FakeVirtioPci();
  FakeVirtioPci(const FakeVirtioPci&) = delete;
  FakeVirtioPci& operator=(const FakeVirtioPci&) = delete;

  EFI_HANDLE Handle() const { return installed_.Handle(); }
  uint8_t Status() const { return common_.status; }

 protected:
  // The registers of one queue, kept while the driver selects another.
  struct Queue {
    uint16_t size = 0, enabled = 0;
    uint64_t descriptors = 0, available = 0, used = 0;
    uint16_t taken = 0, used_index = 0;  // Of the available ring, and of the used ring.
  };
  struct Piece {
    uint64_t address;
    uint32_t size;
  };

  // The device's own configuration as the driver reads it now, into zeroed bytes of the shape's size.
  virtual void Configuration(MutableBytes /*bytes*/) {}
  virtual void Notified(uint16_t /*queue*/) {}

  Queue& QueueAt(uint16_t index) { return queues_[index]; }
  // The head of the next chain that the driver made available, taken; none while the queue is off.
  std::optional<uint16_t> Take(Queue& queue);
  // The buffers of the chain from that head.
  std::vector<Piece> Chain(const Queue& queue, uint16_t head) const;
  // Puts the head and the bytes written in the used ring and shows it to the driver.
  void Complete(Queue& queue, uint32_t head, uint32_t written);

  template <class T>
  static T Peek(uint64_t address) {
    return *PointerAt<T>(address);
  }
  template <class T>
  static void Poke(uint64_t address, T value) {
    *PointerAt<T>(address) = value;
  }

 private:
  // The version 1 registers of the standard, in BAR 0.
  struct Common {
    uint32_t device_feature_word, device_features, driver_feature_word, driver_features;
    uint16_t configuration_vector, queues;
    uint8_t status, generation;
    uint16_t queue, queue_size, queue_vector, queue_enabled, queue_doorbell;
    uint64_t descriptors, available, used;
  };
  static_assert(sizeof(Common) == 0x38);

  static FakeVirtioPci* current_;

  static EFI_STATUS PciRead(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH width, uint32_t offset, size_t count,
                            void* buffer);
  static EFI_STATUS MemRead(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH width, uint8_t bar, uint64_t offset,
                            size_t count, void* buffer);
  static EFI_STATUS MemWrite(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH width, uint8_t bar, uint64_t offset,
                             size_t count, const void* buffer);

  void AddCapability(uint8_t at, uint8_t next, uint8_t kind, uint64_t offset, uint32_t size);
  void Reset();
  void LoadQueue();
  void SaveQueue();

  Shape shape_;
  std::array<uint8_t, 256> configuration_{};
  Common common_{};
  std::vector<Queue> queues_;
  EFI_PCI_IO_PROTOCOL protocol_{};
  DevicePath path_;
  InstalledProtocols installed_;
};

}  // namespace lumvo::tests
