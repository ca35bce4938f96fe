// The hex editor's disk blocks and memory at their edges: the last block, a range past it, a device that fails, and
// memory at the end of the address space.
#include "shell/commands/debug/editors/hex_sources.h"

#include <cstring>

#include "tests/support/check.h"
#include "tests/support/hosted/fake_disk.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using shell::commands::debug::editors::DiskBlocks;
using shell::commands::debug::editors::ReadMemory;
using shell::commands::debug::editors::WriteMemory;

std::vector<uint8_t> Numbered(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i / 512 + 1);
  return bytes;
}

TEST(HexDiskBlocks, ReadAndWriteUpToTheLastBlock) {
  const Machine machine;
  FakeDisk disk(Numbered(4 * 512), 512, 1);
  disk.media.IoAlign = 64;  // The blocks pass through a buffer that suits it.
  const DiskBlocks blocks(*disk.Interface());
  EXPECT_EQ(blocks.BlockSize(), 512U);

  const Buffer last = Must(blocks.Read(3, 1));
  EXPECT_EQ(last.size(), 512U);
  EXPECT_EQ(last[0], 4);
  EXPECT_EQ(last[511], 4);
  // One block too far, a start past the end, and a count that wraps with the start.
  for (const auto& [first, count] :
       std::initializer_list<std::pair<uint64_t, uint64_t>>{{3, 2}, {4, 1}, {UINT64_MAX, 1}, {1, UINT64_MAX}}) {
    EXPECT_EQ(blocks.Read(first, count).Status(), EFI_INVALID_PARAMETER) << first << " " << count;
  }
  EXPECT_EQ(disk.reads, 1U);

  std::vector<uint8_t> image = disk.bytes;
  const std::vector<uint8_t> written(1024, 0xEE);
  ASSERT_OK(blocks.Write(2, Bytes(written)));
  std::fill(image.begin() + 1024, image.end(), 0xEE);
  EXPECT_EQ(disk.bytes, image);

  disk.failing = true;
  EXPECT_EQ(blocks.Read(0, 1).Status(), EFI_DEVICE_ERROR);
  EXPECT_EQ(blocks.Write(0, Bytes(written).first(512)).Status(), EFI_DEVICE_ERROR);
}

// Sixteen bytes at the very top of the address space, through the processor's I/O.
class TopMemory {
 public:
  static constexpr uint64_t kBase = UINT64_MAX - 15;

  TopMemory() {
    current_ = this;
    protocol.Mem = {Read, Write};
  }
  ~TopMemory() { current_ = nullptr; }

  std::array<uint8_t, 16> bytes{0xA0, 0xA1};
  size_t calls = 0;
  EFI_CPU_IO2_PROTOCOL protocol{};

 private:
  static uint8_t* At(uint64_t address, size_t count) {
    ++current_->calls;
    if (address < kBase || count > UINT64_MAX - address + 1) return nullptr;
    return current_->bytes.data() + (address - kBase);
  }
  static EFI_STATUS Read(EFI_CPU_IO2_PROTOCOL*, EFI_CPU_IO_PROTOCOL_WIDTH, uint64_t address, size_t count,
                         void* buffer) {
    const uint8_t* place = At(address, count);
    if (place == nullptr) return EFI_INVALID_PARAMETER;
    std::memcpy(buffer, place, count);
    return EFI_SUCCESS;
  }
  static EFI_STATUS Write(EFI_CPU_IO2_PROTOCOL*, EFI_CPU_IO_PROTOCOL_WIDTH, uint64_t address, size_t count,
                          const void* buffer) {
    uint8_t* place = At(address, count);
    if (place == nullptr) return EFI_INVALID_PARAMETER;
    std::memcpy(place, buffer, count);
    return EFI_SUCCESS;
  }

  static inline TopMemory* current_ = nullptr;
};

TEST(HexMemory, ReachesTheEndOfTheAddressSpaceAndNoFurther) {
  const Machine machine;
  TopMemory memory;
  const Buffer all = Must(ReadMemory(memory.protocol, TopMemory::kBase, 16));
  EXPECT_EQ(all.size(), 16U);
  EXPECT_EQ(all[1], 0xA1);
  EXPECT_EQ(Must(ReadMemory(memory.protocol, UINT64_MAX, 1))[0], 0);
  // A range that wraps is refused before the protocol sees it.
  const size_t calls = memory.calls;
  EXPECT_EQ(ReadMemory(memory.protocol, TopMemory::kBase, 17).Status(), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadMemory(memory.protocol, UINT64_MAX, 2).Status(), EFI_INVALID_PARAMETER);
  EXPECT_EQ(memory.calls, calls);
  // What the protocol refuses is a failure of the device.
  EXPECT_EQ(ReadMemory(memory.protocol, 0x1000, 16).Status(), EFI_DEVICE_ERROR);

  const uint8_t last[] = {0x5A, 0xA5};
  ASSERT_OK(WriteMemory(memory.protocol, UINT64_MAX - 1, last));
  EXPECT_EQ(memory.bytes[14], 0x5A);
  EXPECT_EQ(memory.bytes[15], 0xA5);
  EXPECT_EQ(WriteMemory(memory.protocol, 0x1000, last).Status(), EFI_DEVICE_ERROR);
}

}  // namespace
}  // namespace lumvo::tests
