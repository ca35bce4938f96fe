// A virtio 1.x device on PCI, played through PCI I/O.
#include "tests/support/hosted/fake_virtio_pci.h"

#include <algorithm>

#include "tests/support/check.h"
#include "uefi/industry/pci.h"

namespace lumvo::tests {
namespace {

// Builds a configuration space whose capability chain leads to three regions of BAR 0, and
// installs a PCI I/O protocol whose static callbacks find the device through current_. Register
// accesses go through common_, whose queue fields are a window onto the selected entry of queues_:
// LoadQueue fills the window before an access and SaveQueue stores it after a write. A doorbell
// write calls Notified, in which a derived device uses Take, Chain and Complete on the rings that
// the driver laid out in memory.
constexpr uint16_t kVendor = 0x1AF4;
constexpr uint8_t kCommonKind = 1, kNotifyKind = 2, kDeviceKind = 4;  // Of a capability.
constexpr uint64_t kCommonAt = 0, kNotifyAt = 0x1000, kDeviceAt = 0x2000;
constexpr uint8_t kNotifyMultiplier = 4;
constexpr uint16_t kHasNext = 1;
constexpr uint32_t kVersion1 = 1;  // In the second word of the features.

// The plain widths are numbered 0 to 3 for 1 to 8 bytes, so three items of width 2 (32 bits) make
// 12 bytes.
size_t Width(EFI_PCI_IO_PROTOCOL_WIDTH width, size_t count) { return (size_t{1} << width) * count; }

// Device addresses are host addresses, so the device can follow the pointers in descriptors
// directly and unmapping has nothing to undo.
EFI_STATUS Map(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_OPERATION, void* host, size_t*,
               EFI_PHYSICAL_ADDRESS* device_address, void** mapping) {
  *device_address = AddressOf(host);
  *mapping = host;
  return EFI_SUCCESS;
}

EFI_STATUS AllocateBuffer(EFI_PCI_IO_PROTOCOL*, EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE type, size_t pages, void** host,
                          uint64_t) {
  EFI_PHYSICAL_ADDRESS address = 0;
  const EFI_STATUS status = BootServices().AllocatePages(AllocateAnyPages, type, pages, &address);
  *host = PointerAt(address);
  return status;
}

EFI_STATUS FreeBuffer(EFI_PCI_IO_PROTOCOL*, size_t pages, void* host) {
  return BootServices().FreePages(AddressOf(host), pages);
}

}  // namespace

FakeVirtioPci* FakeVirtioPci::current_ = nullptr;

FakeVirtioPci::FakeVirtioPci(const Shape& shape) : shape_(shape) {
  // Must be set before the protocol is installed, because the callbacks reach the device through
  // it.
  current_ = this;
  Reset();
  Store(MutableBytes(configuration_), PCI_VENDOR_ID_OFFSET, kVendor);
  Store(MutableBytes(configuration_), PCI_DEVICE_ID_OFFSET, shape.device_id);
  configuration_[PCI_CAPABILITY_POINTER_OFFSET] = 0x40;
  AddCapability(0x40, 0x50, kCommonKind, kCommonAt, sizeof(Common));
  AddCapability(0x50, 0x64, kNotifyKind, kNotifyAt, shape.queues * kNotifyMultiplier);
  // The multiplier follows the 16 bytes that the capabilities share, which is why the next one
  // starts at 0x50 + 16 + 4 = 0x64. One byte is enough, as the field is little-endian and the rest
  // is zero.
  configuration_[0x50 + 16] = kNotifyMultiplier;
  AddCapability(0x64, 0, kDeviceKind, kDeviceAt, shape.configuration_size);
  protocol_ = {.Mem = {MemRead, MemWrite},
               .Pci = {PciRead, nullptr},
               .Map = Map,
               .Unmap = [](EFI_PCI_IO_PROTOCOL*, void*) { return EFI_SUCCESS; },
               .AllocateBuffer = AllocateBuffer,
               .FreeBuffer = FreeBuffer,
               .Attributes = [](EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION, uint64_t,
                                uint64_t*) { return EFI_SUCCESS; }};
  if (shape.slot) {
    path_ = Must(DevicePathBuilder().AppendNode(PCI_DEVICE_PATH{.Function = 0, .Device = *shape.slot}).Finish());
    // The protocol database refers to protocol_ and path_, so both are members declared before
    // installed_ and outlive it.
    installed_ = Must(InstalledProtocols::Install(nullptr, {&protocol_, path_.Raw()}));
  } else {
    installed_ = Must(InstalledProtocols::Install(nullptr, {&protocol_}));
  }
}

// The drivers let go of the device while it can still answer them.
FakeVirtioPci::~FakeVirtioPci() {
  // The derived part is already destroyed here, so a doorbell or configuration read during the
  // uninstall reaches the empty base versions of Notified and Configuration.
  Ignore(installed_.Uninstall());
  current_ = nullptr;
}

std::optional<uint16_t> FakeVirtioPci::Take(Queue& queue) {
  // Both counters run freely through 16 bits and wrap alike, so equal means that nothing new is
  // available.
  if (queue.enabled == 0 || queue.taken == Peek<uint16_t>(queue.available + 2)) return std::nullopt;
  // The ring's entries start after two 16-bit fields. With 256 entries, a taken count of 258 reads
  // entry 2, at available + 8.
  return Peek<uint16_t>(queue.available + 4 + 2 * (queue.taken++ % queue.size));
}

std::vector<FakeVirtioPci::Piece> FakeVirtioPci::Chain(const Queue& queue, uint16_t head) const {
  std::vector<Piece> pieces;
  for (uint16_t index = head;;) {
    // A descriptor is 16 bytes: address, length at 8, flags at 12 and next index at 14. The first
    // is added before its flags are tested, so the result has at least one piece.
    const uint64_t at = queue.descriptors + 16 * index;
    pieces.push_back({Peek<uint64_t>(at), Peek<uint32_t>(at + 8)});
    if ((Peek<uint16_t>(at + 12) & kHasNext) == 0) return pieces;
    index = Peek<uint16_t>(at + 14);
  }
}

void FakeVirtioPci::Complete(Queue& queue, uint32_t head, uint32_t written) {
  // Used entries are 8 bytes each, after two 16-bit fields: entry 3 has its head at used + 28 and
  // its length at used + 32.
  Poke(queue.used + 4 + 8 * (queue.used_index % queue.size), head);
  Poke(queue.used + 8 + 8 * (queue.used_index % queue.size), written);
  ++queue.used_index;
  // The release store comes last, so a driver that sees the new index also sees the entry behind
  // it.
  __atomic_store_n(PointerAt<uint16_t>(queue.used + 2), queue.used_index, __ATOMIC_RELEASE);
}

void FakeVirtioPci::AddCapability(uint8_t at, uint8_t next, uint8_t kind, uint64_t offset, uint32_t size) {
  configuration_[at] = PCI_CAPABILITY_ID_VENDOR;
  configuration_[at + 1] = next;
  configuration_[at + 3] = kind;
  Store(MutableBytes(configuration_), at + 8, static_cast<uint32_t>(offset));
  Store(MutableBytes(configuration_), at + 12, size);
}

void FakeVirtioPci::Reset() {
  common_ = {};
  common_.queues = shape_.queues;
  // Fresh entries also drop the ring positions and addresses, so the driver must set up its queues
  // again.
  queues_.assign(shape_.queues, Queue{.size = shape_.queue_size});
}

// The registers of the selected queue live with it.
void FakeVirtioPci::LoadQueue() {
  // Selecting a queue that does not exist shows size 0, which is how virtio tells a driver that
  // there is none.
  const bool exists = common_.queue < queues_.size();
  const Queue queue = exists ? queues_[common_.queue] : Queue{};
  common_.queue_size = queue.size;
  common_.queue_enabled = queue.enabled;
  common_.queue_doorbell = common_.queue;
  common_.descriptors = queue.descriptors;
  common_.available = queue.available;
  common_.used = queue.used;
}

void FakeVirtioPci::SaveQueue() {
  if (common_.queue >= queues_.size()) return;
  Queue& queue = queues_[common_.queue];
  queue.size = common_.queue_size;
  queue.enabled = common_.queue_enabled;
  queue.descriptors = common_.descriptors;
  queue.available = common_.available;
  queue.used = common_.used;
}

EFI_STATUS FakeVirtioPci::PciRead(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH width, uint32_t offset, size_t count,
                                  void* buffer) {
  std::copy_n(&current_->configuration_[offset], Width(width, count), static_cast<uint8_t*>(buffer));
  return EFI_SUCCESS;
}

EFI_STATUS FakeVirtioPci::MemRead(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH width, uint8_t /*bar*/,
                                  uint64_t offset, size_t count, void* buffer) {
  FakeVirtioPci& device = *current_;
  const MutableBytes out = MutableBytesAt(buffer, Width(width, count));
  if (offset >= kDeviceAt) {
    std::vector<uint8_t> configuration(device.shape_.configuration_size);
    // Asked for anew at each read, so a change the test makes shows at the driver's next read.
    device.Configuration(MutableBytes(configuration));
    MemoryMove(out, Bytes(configuration).subspan(offset - kDeviceAt, out.size()));
    return EFI_SUCCESS;
  }
  device.common_.device_features = device.common_.device_feature_word == 1 ? kVersion1 : device.shape_.features;
  device.LoadQueue();
  MemoryMove(out, BytesOf(device.common_).subspan(offset, out.size()));
  return EFI_SUCCESS;
}

EFI_STATUS FakeVirtioPci::MemWrite(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH width, uint8_t /*bar*/,
                                   uint64_t offset, size_t count, const void* buffer) {
  FakeVirtioPci& device = *current_;
  const Bytes in = BytesAt(buffer, Width(width, count));
  if (offset >= kNotifyAt) {
    // The offset alone names the queue, and the value written is ignored: 0x1004 is queue 1.
    // Writes from kDeviceAt on are accepted and dropped.
    const uint64_t queue = (offset - kNotifyAt) / kNotifyMultiplier;
    if (offset < kDeviceAt && queue < device.queues_.size()) device.Notified(static_cast<uint16_t>(queue));
    return EFI_SUCCESS;
  }
  // Loaded first, so that a write to one queue register leaves the selected queue's others as they
  // were when all are saved.
  device.LoadQueue();
  MemoryMove(MutableBytesOf(device.common_).subspan(offset, in.size()), in);
  if (offset == offsetof(Common, status) && device.common_.status == 0) device.Reset();
  // Writing the selector itself must not save: the window still holds the previous queue's
  // registers, which would overwrite those of the queue just selected.
  if (offset > offsetof(Common, queue)) device.SaveQueue();
  return EFI_SUCCESS;
}

}  // namespace lumvo::tests
