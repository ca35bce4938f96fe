// The virtio disk driver over a device played here through PCI I/O: one that serves a notified queue at once and
// finishes each batch in reverse order, offers a queue of any size, and can fail requests or name the wrong ones.
#include "firmware_core/devices/virtio/block.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/industry/pci.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/pci_io.h"

namespace lumvo::firmware_core::devices::virtio {
namespace {

using tests::Machine;
using tests::Must;

constexpr uint16_t kVendor = 0x1AF4, kBlockDevice = 0x1042;
constexpr uint8_t kCommonKind = 1, kNotifyKind = 2, kDeviceKind = 4;  // Of a capability.
constexpr uint64_t kCommonAt = 0, kNotifyAt = 0x1000, kDeviceAt = 0x2000;
constexpr uint8_t kNotifyMultiplier = 4;
constexpr uint16_t kHasNext = 1;
constexpr uint32_t kRead = 0, kWrite = 1;
constexpr uint8_t kDone = 0, kFailed = 1;
constexpr uint32_t kSector = 512;

// The version 1 registers of the standard, in BAR 0.
struct Common {
  uint32_t device_feature_word, device_features, driver_feature_word, driver_features;
  uint16_t configuration_vector, queues;
  uint8_t status, generation;
  uint16_t queue, queue_size, queue_vector, queue_enabled, queue_doorbell;
  uint64_t descriptors, available, used;
};
static_assert(sizeof(Common) == 0x38);

// Zeroed bytes, made at once also where the build does not optimise.
struct Zeroed {
  explicit Zeroed(size_t size) : storage(new uint8_t[size]()), bytes(storage.get(), size) {}

  std::unique_ptr<uint8_t[]> storage;
  MutableBytes bytes;
};

class FakeVirtioDisk {
 public:
  FakeVirtioDisk(size_t sectors, uint16_t most_descriptors) : image(sectors * kSector), largest_(most_descriptors) {
    current_ = this;
    const std::span words(reinterpret_cast<uint32_t*>(image.bytes.data()), image.bytes.size() / sizeof(uint32_t));
    std::iota(words.begin(), words.end(), 0);  // Every piece of the disk differs from every other.
    Reset();
    Set16(PCI_VENDOR_ID_OFFSET, kVendor).Set16(PCI_DEVICE_ID_OFFSET, kBlockDevice);
    configuration_[PCI_CAPABILITY_POINTER_OFFSET] = 0x40;
    AddCapability(0x40, 0x50, kCommonKind, kCommonAt, sizeof(Common));
    AddCapability(0x50, 0x64, kNotifyKind, kNotifyAt, sizeof(uint32_t));
    configuration_[0x50 + 16] = kNotifyMultiplier;
    AddCapability(0x64, 0, kDeviceKind, kDeviceAt, 0x20);
    protocol_ = {.Mem = {MemRead, MemWrite},
                 .Pci = {PciRead, nullptr},
                 .Map = Map,
                 .Unmap = [](EFI_PCI_IO_PROTOCOL*, void*) { return EFI_SUCCESS; },
                 .AllocateBuffer = AllocateBuffer,
                 .FreeBuffer = FreeBuffer,
                 .Attributes = [](EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION, uint64_t,
                                  uint64_t*) { return EFI_SUCCESS; }};
    installed_ = Must(InstalledProtocols::Install(nullptr, {&protocol_}));
  }
  ~FakeVirtioDisk() { current_ = nullptr; }

  EFI_HANDLE Handle() const { return installed_.Handle(); }
  uint8_t Status() const { return common_.status; }

  Zeroed image;
  std::optional<uint64_t> failing_sector;
  std::function<void(uint32_t& head, uint32_t& written)> tamper;  // With the next completion, once.
  size_t most_at_once = 0;
  size_t requests = 0;

 private:
  struct Piece {
    uint64_t address;
    uint32_t size;
  };

  static FakeVirtioDisk* current_;

  FakeVirtioDisk& Set16(size_t offset, uint16_t value) {
    Store(MutableBytes(configuration_), offset, value);
    return *this;
  }

  void AddCapability(uint8_t at, uint8_t next, uint8_t kind, uint64_t offset, uint32_t size) {
    configuration_[at] = PCI_CAPABILITY_ID_VENDOR;
    configuration_[at + 1] = next;
    configuration_[at + 3] = kind;
    Store(MutableBytes(configuration_), at + 8, static_cast<uint32_t>(offset));
    Store(MutableBytes(configuration_), at + 12, size);
  }

  void Reset() {
    common_ = {};
    common_.queue_size = largest_;
    size_ = largest_;
    taken_ = used_ = 0;
  }

  static size_t Width(EFI_PCI_IO_PROTOCOL_WIDTH width, size_t count) { return (size_t{1} << width) * count; }

  static EFI_STATUS PciRead(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH width, uint32_t offset, size_t count,
                            void* buffer) {
    std::copy_n(&current_->configuration_[offset], Width(width, count), static_cast<uint8_t*>(buffer));
    return EFI_SUCCESS;
  }

  static EFI_STATUS MemRead(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH width, uint8_t /*bar*/, uint64_t offset,
                            size_t count, void* buffer) {
    FakeVirtioDisk& disk = *current_;
    const MutableBytes out = MutableBytesAt(buffer, Width(width, count));
    if (offset >= kDeviceAt) {
      const uint64_t device[3] = {disk.image.bytes.size() / kSector, 0, 0};
      MemoryMove(out, BytesOf(device).subspan(offset - kDeviceAt, out.size()));
      return EFI_SUCCESS;
    }
    constexpr uint64_t kVersion1 = 1;  // In the second word.
    disk.common_.device_features = disk.common_.device_feature_word == 1 ? kVersion1 : 0;
    disk.common_.queue_size = disk.common_.queue == 0 ? disk.size_ : 0;
    MemoryMove(out, BytesOf(disk.common_).subspan(offset, out.size()));
    return EFI_SUCCESS;
  }

  static EFI_STATUS MemWrite(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH width, uint8_t /*bar*/, uint64_t offset,
                             size_t count, const void* buffer) {
    FakeVirtioDisk& disk = *current_;
    const Bytes in = BytesAt(buffer, Width(width, count));
    if (offset == kNotifyAt) {
      disk.Serve();
      return EFI_SUCCESS;
    }
    MemoryMove(MutableBytesOf(disk.common_).subspan(offset, in.size()), in);
    if (offset == offsetof(Common, status) && disk.common_.status == 0) disk.Reset();
    if (offset == offsetof(Common, queue_size) && disk.common_.queue == 0) disk.size_ = disk.common_.queue_size;
    return EFI_SUCCESS;
  }

  static EFI_STATUS Map(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_OPERATION, void* host, size_t*,
                        EFI_PHYSICAL_ADDRESS* device_address, void** mapping) {
    *device_address = AddressOf(host);
    *mapping = host;
    return EFI_SUCCESS;
  }

  static EFI_STATUS AllocateBuffer(EFI_PCI_IO_PROTOCOL*, EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE type, size_t pages,
                                   void** host, uint64_t) {
    EFI_PHYSICAL_ADDRESS address = 0;
    const EFI_STATUS status = BootServices().AllocatePages(AllocateAnyPages, type, pages, &address);
    *host = PointerAt(address);
    return status;
  }

  static EFI_STATUS FreeBuffer(EFI_PCI_IO_PROTOCOL*, size_t pages, void* host) {
    return BootServices().FreePages(AddressOf(host), pages);
  }

  // Takes what is available and finishes it at once, the last first.
  void Serve() {
    if (common_.queue_enabled == 0) return;
    std::vector<std::pair<uint32_t, uint32_t>> done;
    for (const uint16_t available = Peek<uint16_t>(common_.available + 2); taken_ != available; ++taken_) {
      const uint16_t head = Peek<uint16_t>(common_.available + 4 + 2 * (taken_ % size_));
      done.emplace_back(head, Carry(head));
    }
    most_at_once = std::max(most_at_once, done.size());
    std::ranges::reverse(done);
    for (auto [head, written] : done) {
      if (tamper) std::exchange(tamper, nullptr)(head, written);
      Poke(common_.used + 4 + 8 * (used_ % size_), head);
      Poke(common_.used + 8 + 8 * (used_ % size_), written);
      ++used_;
    }
    __atomic_store_n(PointerAt<uint16_t>(common_.used + 2), used_, __ATOMIC_RELEASE);
  }

  // A header, the data, and a status: gives the bytes written.
  uint32_t Carry(uint16_t head) {
    ++requests;
    std::vector<Piece> pieces;
    for (uint16_t index = head;;) {
      const uint64_t at = common_.descriptors + 16 * index;
      pieces.push_back({Peek<uint64_t>(at), Peek<uint32_t>(at + 8)});
      if ((Peek<uint16_t>(at + 12) & kHasNext) == 0) break;
      index = Peek<uint16_t>(at + 14);
    }
    const auto operation = Peek<uint32_t>(pieces.front().address);
    const auto sector = Peek<uint64_t>(pieces.front().address + 8);
    const Piece data = pieces.size() == 3 ? pieces[1] : Piece{0, 0};
    uint8_t& status = *PointerAt<uint8_t>(pieces.back().address);
    const uint64_t start = sector * kSector;
    const bool failing = failing_sector && *failing_sector >= sector && *failing_sector < sector + data.size / kSector;
    if (failing || start + data.size > image.bytes.size()) {
      status = kFailed;
      return sizeof(status);
    }
    const MutableBytes host = MutableBytesAt(PointerAt(data.address), data.size);
    if (operation == kRead) MemoryMove(host, image.bytes.subspan(start, data.size));
    if (operation == kWrite) MemoryMove(image.bytes.subspan(start, data.size), host);
    status = kDone;
    return (operation == kRead ? data.size : 0) + sizeof(status);
  }

  template <class T>
  static T Peek(uint64_t address) {
    return *PointerAt<T>(address);
  }
  template <class T>
  static void Poke(uint64_t address, T value) {
    *PointerAt<T>(address) = value;
  }

  std::array<uint8_t, 256> configuration_{};
  uint16_t largest_;
  uint16_t size_ = 0;
  uint16_t taken_ = 0, used_ = 0;
  Common common_{};
  EFI_PCI_IO_PROTOCOL protocol_{};
  InstalledProtocols installed_;
};

FakeVirtioDisk* FakeVirtioDisk::current_ = nullptr;

class VirtioDisk : public testing::Test {
 protected:
  static constexpr size_t kSectors = 20 * kMiB / kSector;

  EFI_BLOCK_IO_PROTOCOL& Start(uint16_t most_descriptors) {
    device_.emplace(kSectors, most_descriptors);
    EXPECT_OK(InstallBlockDriver(ImageHandle()));
    EXPECT_OK(BootServices().ConnectController(device_->Handle(), nullptr, nullptr, false));
    return *Must(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(device_->Handle()));
  }

  void TearDown() override {
    if (device_) EXPECT_OK(BootServices().DisconnectController(device_->Handle(), nullptr, nullptr));
  }

  // Whether the bytes are those of the disk there.
  bool OnDisk(Bytes bytes, EFI_LBA lba) const {
    const MutableBytes image = device_->image.bytes;
    return lba * kSector + bytes.size() <= image.size() &&
           __builtin_memcmp(bytes.data(), &image[lba * kSector], bytes.size()) == 0;
  }

  Machine machine_;
  std::optional<FakeVirtioDisk> device_;
};

// Large transfers go in pieces, as many at a time as the queue has room for, and each lands where it belongs however
// the device orders their completions.
TEST_F(VirtioDisk, PiecesLandWhereTheyBelongWhateverTheQueueSize) {
  for (const uint16_t most_descriptors : {100, 8, 4}) {
    SCOPED_TRACE(most_descriptors);
    EFI_BLOCK_IO_PROTOCOL& blocks = Start(most_descriptors);
    constexpr EFI_LBA kLba = 3;
    constexpr size_t kSize = 9 * kMiB + 5 * kSector;
    const Zeroed zeroed(kSize);
    const MutableBytes buffer = zeroed.bytes;
    ASSERT_OK(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, kLba, kSize, buffer.data()));
    EXPECT_TRUE(OnDisk(buffer, kLba));
    EXPECT_EQ(device_->most_at_once > 1, most_descriptors >= 6);

    ASSERT_OK(blocks.WriteBlocks(&blocks, blocks.Media->MediaId, 2 * kLba, kSize, buffer.data()));
    EXPECT_TRUE(OnDisk(buffer, 2 * kLba));
    ASSERT_OK(BootServices().DisconnectController(device_->Handle(), nullptr, nullptr));
    device_.reset();
  }
}

// The transfer fails once the pieces in flight are done, and the device goes on.
TEST_F(VirtioDisk, APieceThatFailsFailsTheTransfer) {
  EFI_BLOCK_IO_PROTOCOL& blocks = Start(256);
  device_->failing_sector = 5 * kMiB / kSector;
  device_->requests = 0;
  const Zeroed zeroed(12 * kMiB);
  const MutableBytes buffer = zeroed.bytes;
  EXPECT_EQ(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, buffer.size(), buffer.data()), EFI_DEVICE_ERROR);
  EXPECT_LT(device_->requests, 12U);
  EXPECT_NE(device_->Status(), 0);
  ASSERT_OK(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 6 * kMiB / kSector, buffer.size(), buffer.data()));
  EXPECT_TRUE(OnDisk(buffer, 6 * kMiB / kSector));
}

// The device must not write to the caller's buffer after the read has returned, so it is reset first, and works
// again after a reset through Block I/O.
TEST_F(VirtioDisk, ADeviceThatNamesWhatIsNotInFlightIsStopped) {
  const std::function<void(uint32_t&, uint32_t&)> misbehaviours[] = {
      [](uint32_t& head, uint32_t&) { head = 1; },    // Inside a chain.
      [](uint32_t& head, uint32_t&) { head = 300; },  // Beyond the table.
      [](uint32_t&, uint32_t& written) { written += 1; },
  };
  EFI_BLOCK_IO_PROTOCOL& blocks = Start(256);
  const Zeroed zeroed(4 * kMiB);
  const MutableBytes buffer = zeroed.bytes;
  for (const auto& misbehaviour : misbehaviours) {
    device_->tamper = misbehaviour;
    EXPECT_EQ(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, buffer.size(), buffer.data()), EFI_DEVICE_ERROR);
    EXPECT_EQ(device_->Status(), 0);
    EXPECT_EQ(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, kSector, buffer.data()), EFI_DEVICE_ERROR);
    ASSERT_OK(blocks.Reset(&blocks, false));
    ASSERT_OK(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, buffer.size(), buffer.data()));
    EXPECT_TRUE(OnDisk(buffer, 0));
  }
}

}  // namespace
}  // namespace lumvo::firmware_core::devices::virtio
