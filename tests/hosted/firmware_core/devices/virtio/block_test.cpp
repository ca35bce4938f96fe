// The virtio disk driver over a device played here through PCI I/O: one that serves a notified queue at once and
// finishes each batch in reverse order, offers a queue of any size, and can fail requests or name the wrong ones.
#include "firmware_core/devices/virtio/block.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "tests/support/hosted/fake_virtio_pci.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/block_io.h"

namespace lumvo::firmware_core::devices::virtio {
namespace {

using tests::FakeVirtioPci;
using tests::Machine;
using tests::Must;

constexpr uint16_t kBlockDevice = 0x1042;
constexpr uint32_t kRead = 0, kWrite = 1;
constexpr uint8_t kDone = 0, kFailed = 1;
constexpr uint32_t kSector = 512;

// Zeroed bytes, made at once also where the build does not optimise.
struct Zeroed {
  explicit Zeroed(size_t size) : storage(new uint8_t[size]()), bytes(storage.get(), size) {}

  std::unique_ptr<uint8_t[]> storage;
  MutableBytes bytes;
};

class FakeVirtioDisk : public FakeVirtioPci {
 public:
  FakeVirtioDisk(size_t sectors, uint16_t most_descriptors)
      : FakeVirtioPci({.device_id = kBlockDevice,
                       .features = 0,
                       .queues = 1,
                       .queue_size = most_descriptors,
                       .configuration_size = 0x20}),
        image(sectors * kSector) {
    const std::span words(reinterpret_cast<uint32_t*>(image.bytes.data()), image.bytes.size() / sizeof(uint32_t));
    std::iota(words.begin(), words.end(), 0);  // Every piece of the disk differs from every other.
  }

  Zeroed image;
  std::optional<uint64_t> failing_sector;
  std::function<void(uint32_t& head, uint32_t& written)> tamper;  // With the next completion, once.
  size_t most_at_once = 0;
  size_t requests = 0;

 private:
  // Its capacity in sectors.
  void Configuration(MutableBytes bytes) override { Store(bytes, 0, uint64_t{image.bytes.size() / kSector}); }

  // Takes what is available and finishes it at once, the last first.
  void Notified(uint16_t /*queue*/) override {
    Queue& queue = QueueAt(0);
    std::vector<std::pair<uint32_t, uint32_t>> done;
    while (const auto head = Take(queue)) done.emplace_back(*head, Carry(Chain(queue, *head)));
    most_at_once = std::max(most_at_once, done.size());
    std::ranges::reverse(done);
    for (auto [head, written] : done) {
      if (tamper) std::exchange(tamper, nullptr)(head, written);
      Complete(queue, head, written);
    }
  }

  // A header, the data, and a status: gives the bytes written.
  uint32_t Carry(const std::vector<Piece>& pieces) {
    ++requests;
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
};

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
