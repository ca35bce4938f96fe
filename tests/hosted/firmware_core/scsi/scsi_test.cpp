// The core's SCSI bus and disk over a channel of the test's own: which units become children, and how the disk
// sizes, reads, writes and splits its transfers, and turns the sense of its units into statuses.
#include <deque>
#include <map>

#include "base/device_path/handles.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/disk_info.h"
#include "uefi/protocol/ext_scsi_pass_thru.h"
#include "uefi/protocol/scsi_io.h"

namespace lumvo::tests {
namespace {

using Target = std::array<uint8_t, 16>;

struct SenseReply {
  uint8_t key;
  uint8_t code;
};

// One logical unit: its INQUIRY, its blocks (kept only where written) and what it says next.
struct Unit {
  uint8_t type = 0;
  uint8_t qualifier = 0;
  uint32_t block_size = 512;
  uint64_t blocks = 8192;
  bool write_protected = false;
  std::map<uint64_t, std::vector<uint8_t>> written;
  std::deque<SenseReply> pending;  // Each answers one command with CHECK CONDITION.
  std::vector<uint8_t> commands;   // The operation codes, in order.

  std::vector<uint8_t> Block(uint64_t lba) const {
    if (const auto found = written.find(lba); found != written.end()) return found->second;
    std::vector<uint8_t> block(block_size);
    for (size_t index = 0; index < block.size(); ++index) block[index] = uint8_t(lba * 31 + index);
    return block;
  }
};

uint64_t BigEndian(const uint8_t* bytes, size_t size) {
  uint64_t value = 0;
  for (size_t index = 0; index < size; ++index) value = value << 8 | bytes[index];
  return value;
}
void PutBigEndian(uint8_t* at, uint64_t value, size_t size) {
  for (size_t index = 0; index < size; ++index) at[index] = uint8_t(value >> (8 * (size - 1 - index)));
}

class FakeChannel : public Implements<FakeChannel, EFI_EXT_SCSI_PASS_THRU_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "FSCS"_signature;

  FakeChannel()
      : Implements({.Mode = nullptr,
                    .PassThru = Method<&FakeChannel::PassThru>,
                    .GetNextTargetLun = Method<&FakeChannel::GetNextTargetLun>,
                    .BuildDevicePath = Method<&FakeChannel::BuildDevicePath>,
                    .GetTargetLun = Method<&FakeChannel::GetTargetLun>,
                    .ResetChannel = kUnsupported,
                    .ResetTargetLun = kUnsupported,
                    .GetNextTarget = kUnsupported}) {
    Interface()->Mode = &mode;
  }

  EFI_EXT_SCSI_PASS_THRU_MODE mode{
      .AdapterId = 7, .Attributes = EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL, .IoAlign = 4};
  std::map<uint64_t, Unit> units;  // Of target 0, by LUN.
  uint32_t largest_transfer = UINT32_MAX;

  Unit& operator[](uint64_t lun) { return units[lun]; }

 private:
  Result<void> GetNextTargetLun(uint8_t*& target, uint64_t& lun) {
    const bool start = std::all_of(target, target + 16, [](uint8_t byte) { return byte == 0xFF; });
    const auto next = start ? units.begin() : units.upper_bound(lun);
    if (next == units.end()) return EFI_NOT_FOUND;
    std::fill(target, target + 16, 0);
    lun = next->first;
    return {};
  }

  Result<void> BuildDevicePath(uint8_t* /*target*/, uint64_t lun, EFI_DEVICE_PATH_PROTOCOL*& path) {
    if (!units.contains(lun)) return EFI_NOT_FOUND;
    auto* node = static_cast<SCSI_DEVICE_PATH*>(PoolAlloc(sizeof(SCSI_DEVICE_PATH)));
    *node = {.Header = {MESSAGING_DEVICE_PATH, MSG_SCSI_DP, sizeof(SCSI_DEVICE_PATH)}, .Pun = 0, .Lun = uint16_t(lun)};
    path = &node->Header;
    return {};
  }

  Result<void> GetTargetLun(const EFI_DEVICE_PATH_PROTOCOL& path, uint8_t*& target, uint64_t& lun) {
    if (path.Type != MESSAGING_DEVICE_PATH || path.SubType != MSG_SCSI_DP) return EFI_UNSUPPORTED;
    std::fill(target, target + 16, 0);
    lun = reinterpret_cast<const SCSI_DEVICE_PATH&>(path).Lun;
    return {};
  }

  EFI_STATUS PassThru(uint8_t* /*target*/, uint64_t lun, EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET& packet,
                      EFI_EVENT /*event*/) {
    const auto found = units.find(lun);
    if (found == units.end()) return EFI_TIMEOUT;
    Unit& unit = found->second;
    const auto* cdb = static_cast<const uint8_t*>(packet.Cdb);
    unit.commands.push_back(cdb[0]);
    auto* in = static_cast<uint8_t*>(packet.InDataBuffer);
    packet.HostAdapterStatus = 0;
    packet.TargetStatus = 0;
    // INQUIRY answers whatever else the unit has to say.
    if (!unit.pending.empty() && cdb[0] != 0x12) {
      const SenseReply sense = unit.pending.front();
      unit.pending.pop_front();
      packet.TargetStatus = EFI_EXT_SCSI_STATUS_TARGET_CHECK_CONDITION;
      auto* data = static_cast<uint8_t*>(packet.SenseData);
      std::fill(data, data + packet.SenseDataLength, 0);
      data[0] = 0x70;
      data[2] = sense.key;
      data[12] = sense.code;
      packet.InTransferLength = packet.OutTransferLength = 0;
      return EFI_SUCCESS;
    }
    packet.SenseDataLength = 0;
    const auto reply = [&](std::vector<uint8_t> data) {
      packet.InTransferLength = std::min<uint32_t>(packet.InTransferLength, uint32_t(data.size()));
      std::copy_n(data.begin(), packet.InTransferLength, in);
      return EFI_SUCCESS;
    };
    switch (cdb[0]) {
      case 0x12: {
        std::vector<uint8_t> inquiry(36, ' ');
        inquiry[0] = uint8_t(unit.qualifier << 5 | unit.type);
        inquiry[4] = 31;
        return reply(inquiry);
      }
      case 0x00:
      case 0x35: return EFI_SUCCESS;
      case 0x1A: return reply({3, 0, uint8_t(unit.write_protected ? 0x80 : 0), 0});
      case 0x25: {
        std::vector<uint8_t> capacity(8);
        PutBigEndian(&capacity[0], std::min<uint64_t>(unit.blocks - 1, 0xFFFFFFFF), 4);
        PutBigEndian(&capacity[4], unit.block_size, 4);
        return reply(capacity);
      }
      case 0x9E: {
        std::vector<uint8_t> capacity(32);
        PutBigEndian(&capacity[0], unit.blocks - 1, 8);
        PutBigEndian(&capacity[8], unit.block_size, 4);
        return reply(capacity);
      }
      case 0x28:
      case 0x2A:
      case 0x88:
      case 0x8A: {
        const bool long_form = cdb[0] >= 0x88;
        const uint64_t lba = long_form ? BigEndian(cdb + 2, 8) : BigEndian(cdb + 2, 4);
        const uint64_t count = long_form ? BigEndian(cdb + 10, 4) : BigEndian(cdb + 7, 2);
        const uint64_t length = count * unit.block_size;
        const bool write = cdb[0] == 0x2A || cdb[0] == 0x8A;
        uint32_t& transfer = write ? packet.OutTransferLength : packet.InTransferLength;
        if (length > largest_transfer) {
          transfer = largest_transfer;
          return EFI_BAD_BUFFER_SIZE;
        }
        if (lba + count > unit.blocks || transfer != length) return EFI_DEVICE_ERROR;
        for (uint64_t block = 0; block < count; ++block) {
          if (write) {
            const auto* out = static_cast<const uint8_t*>(packet.OutDataBuffer) + block * unit.block_size;
            unit.written[lba + block] = std::vector<uint8_t>(out, out + unit.block_size);
          } else {
            const std::vector<uint8_t> data = unit.Block(lba + block);
            std::copy(data.begin(), data.end(), in + block * unit.block_size);
          }
        }
        return EFI_SUCCESS;
      }
      default: packet.TargetStatus = EFI_EXT_SCSI_STATUS_TARGET_CHECK_CONDITION; return EFI_SUCCESS;
    }
  }
};

class ScsiTest : public ::testing::Test {
 protected:
  // Puts the channel on a handle of its own and connects it, as boot selection would.
  void Attach() {
    DevicePathBuilder path;
    path.AppendNode(PCI_DEVICE_PATH{.Header = {}, .Function = 0, .Device = 5});
    path_ = Must(path.Finish());
    installed_ = Must(InstalledProtocols::Install(nullptr, {path_.Raw(), channel.Interface()}));
    ASSERT_OK(BootServices().ConnectController(installed_.Handle(), nullptr, nullptr, true));
  }

  // The handle of a unit's child, by its LUN.
  EFI_HANDLE Child(uint16_t lun) {
    for (const EFI_HANDLE handle : Must(HandlesWith(EFI_SCSI_IO_PROTOCOL::kGuid))) {
      auto& io = *Must(ProtocolOn<EFI_SCSI_IO_PROTOCOL>(handle));
      Target target{};
      uint8_t* pointer = target.data();
      uint64_t found = 0;
      if (io.GetDeviceLocation(&io, &pointer, &found) == EFI_SUCCESS && found == lun) return handle;
    }
    return nullptr;
  }

  EFI_BLOCK_IO_PROTOCOL& Blocks(uint16_t lun) { return *Must(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(Child(lun))); }

  Machine machine;
  FakeChannel channel;
  DevicePath path_;
  InstalledProtocols installed_;
};

TEST_F(ScsiTest, ConnectedUnitsBecomeChildrenOnTheChannelsPath) {
  channel[0].type = EFI_SCSI_IO_TYPE_DISK;
  channel[2].type = EFI_SCSI_IO_TYPE_CDROM;
  channel[3].qualifier = 3;  // Not connected.
  Attach();
  EXPECT_EQ(Must(HandlesWith(EFI_SCSI_IO_PROTOCOL::kGuid)).size(), 2u);
  ASSERT_NE(Child(2), nullptr);
  EXPECT_EQ(Child(3), nullptr);
  auto& io = *Must(ProtocolOn<EFI_SCSI_IO_PROTOCOL>(Child(2)));
  uint8_t type = 0;
  ASSERT_OK(io.GetDeviceType(&io, &type));
  EXPECT_EQ(type, EFI_SCSI_IO_TYPE_CDROM);
  EXPECT_EQ(io.IoAlign, 4u);
  const DevicePathView child_path = Must(DevicePathOfHandle(Child(2)));
  EXPECT_TRUE(child_path.StartsWith(path_));
  ASSERT_TRUE(child_path.Last().Is<SCSI_DEVICE_PATH>());
  // Only the disk gets Block I/O.
  EXPECT_STATUS(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(Child(2)), EFI_UNSUPPORTED);
  EXPECT_OK(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(Child(0)));

  // The channel going takes its children with it.
  ASSERT_OK(installed_.Uninstall());
  EXPECT_TRUE(Must(HandlesWith(EFI_SCSI_IO_PROTOCOL::kGuid)).empty());
  EXPECT_TRUE(Must(HandlesWith(EFI_BLOCK_IO_PROTOCOL::kGuid)).empty());
}

TEST_F(ScsiTest, ARemainingPathConnectsOnlyItsUnit) {
  channel[0];
  channel[1];
  DevicePathBuilder path;
  path.AppendNode(PCI_DEVICE_PATH{.Header = {}, .Function = 0, .Device = 5});
  path_ = Must(path.Finish());
  installed_ = Must(InstalledProtocols::Install(nullptr, {path_.Raw(), channel.Interface()}));
  DevicePathBuilder remaining;
  remaining.AppendNode(SCSI_DEVICE_PATH{.Header = {}, .Pun = 0, .Lun = 1});
  const DevicePath remaining_path = Must(remaining.Finish());
  ASSERT_OK(BootServices().ConnectController(installed_.Handle(), nullptr,
                                             const_cast<EFI_DEVICE_PATH_PROTOCOL*>(remaining_path.Raw()), false));
  EXPECT_EQ(Must(HandlesWith(EFI_SCSI_IO_PROTOCOL::kGuid)).size(), 1u);
  EXPECT_NE(Child(1), nullptr);
  ASSERT_OK(BootServices().ConnectController(installed_.Handle(), nullptr, nullptr, false));
  EXPECT_EQ(Must(HandlesWith(EFI_SCSI_IO_PROTOCOL::kGuid)).size(), 2u);
}

TEST_F(ScsiTest, DiskReadsAndWritesThroughBlockIo) {
  channel[0].blocks = 16384;
  Attach();
  EFI_BLOCK_IO_PROTOCOL& blocks = Blocks(0);
  EXPECT_EQ(blocks.Media->BlockSize, 512u);
  EXPECT_EQ(blocks.Media->LastBlock, 16383u);
  EXPECT_EQ(blocks.Media->IoAlign, 4u);
  EXPECT_FALSE(blocks.Media->ReadOnly);

  // Three mebibytes go as three commands of one.
  std::vector<uint8_t> data(3 * 1024 * 1024);
  for (size_t index = 0; index < data.size(); ++index) data[index] = uint8_t(index * 7 + index / 509);
  channel[0].commands.clear();
  ASSERT_OK(blocks.WriteBlocks(&blocks, blocks.Media->MediaId, 10, data.size(), data.data()));
  EXPECT_EQ(std::count(channel[0].commands.begin(), channel[0].commands.end(), 0x2A), 3);
  std::vector<uint8_t> read(data.size());
  ASSERT_OK(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 10, read.size(), read.data()));
  EXPECT_EQ(read, data);
  ASSERT_OK(blocks.FlushBlocks(&blocks));
  EXPECT_EQ(channel[0].commands.back(), 0x35);

  EXPECT_STATUS(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 16383, 1024, read.data()), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, 100, read.data()), EFI_BAD_BUFFER_SIZE);
  EXPECT_STATUS(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, 512, read.data() + 1), EFI_INVALID_PARAMETER);

  auto& info = *Must(ProtocolOn<EFI_DISK_INFO_PROTOCOL>(Child(0)));
  EXPECT_EQ(info.Interface, EFI_DISK_INFO_SCSI_INTERFACE_GUID);
  std::array<uint8_t, 96> inquiry{};
  uint32_t size = 10;
  EXPECT_STATUS(info.Inquiry(&info, inquiry.data(), &size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 36u);
  ASSERT_OK(info.Inquiry(&info, inquiry.data(), &size));
  EXPECT_EQ(inquiry[4], 31);
}

TEST_F(ScsiTest, TransfersShrinkToWhatTheChannelCarries) {
  channel.largest_transfer = 64 * 1024;
  channel[0];
  Attach();
  EFI_BLOCK_IO_PROTOCOL& blocks = Blocks(0);
  std::vector<uint8_t> read(300 * 1024);
  ASSERT_OK(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, read.size(), read.data()));
  for (uint64_t block = 0; block < read.size() / 512; ++block) {
    ASSERT_TRUE(std::equal(read.begin() + ptrdiff_t(block * 512), read.begin() + ptrdiff_t(block * 512 + 512),
                           channel[0].Block(block).begin()))
        << block;
  }
}

TEST_F(ScsiTest, LargeUnitsUseSixteenByteCommands) {
  channel[0].blocks = (uint64_t{1} << 33) + 16;
  channel[0].block_size = 4096;
  Attach();
  EFI_BLOCK_IO_PROTOCOL& blocks = Blocks(0);
  EXPECT_EQ(blocks.Media->BlockSize, 4096u);
  EXPECT_EQ(blocks.Media->LastBlock, (uint64_t{1} << 33) + 15);
  std::vector<uint8_t> data(8192, 0x5A), read(8192);
  const EFI_LBA high = uint64_t{1} << 33;
  ASSERT_OK(blocks.WriteBlocks(&blocks, blocks.Media->MediaId, high, data.size(), data.data()));
  ASSERT_OK(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, high, read.size(), read.data()));
  EXPECT_EQ(read, data);
  EXPECT_EQ(channel[0].commands.back(), 0x88);
}

TEST_F(ScsiTest, SenseBecomesStatuses) {
  // A unit attention and a unit becoming ready are waited out at the start.
  channel[0].pending = {{0x6, 0x29}, {0x2, 0x04}, {0x2, 0x04}};
  // The unit without a medium gets no disk.
  channel[1].pending = {{0x2, 0x3A}};
  channel[2].write_protected = true;
  Attach();
  EFI_BLOCK_IO_PROTOCOL& blocks = Blocks(0);
  EXPECT_STATUS(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(Child(1)), EFI_UNSUPPORTED);

  std::vector<uint8_t> data(512);
  const struct {
    SenseReply sense;
    EFI_STATUS status;
  } cases[] = {
      {{0x3, 0x11}, EFI_DEVICE_ERROR},
      {{0x4, 0x00}, EFI_DEVICE_ERROR},
      {{0x7, 0x27}, EFI_WRITE_PROTECTED},
      {{0x2, 0x3A}, EFI_NO_MEDIA},
  };
  for (const auto& c : cases) {
    channel[0].pending = {c.sense};
    EXPECT_STATUS(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, 512, data.data()), c.status) << int(c.sense.key);
  }
  // A unit attention is told again; too many fail the command.
  channel[0].pending = {{0x6, 0x29}};
  EXPECT_OK(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, 512, data.data()));
  channel[0].pending = {{0x6, 0x29}, {0x6, 0x29}, {0x6, 0x29}, {0x6, 0x29}};
  EXPECT_STATUS(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, 512, data.data()), EFI_DEVICE_ERROR);

  // A changed medium is a new one.
  const uint32_t media = blocks.Media->MediaId;
  channel[0].pending = {{0x6, 0x28}};
  EXPECT_STATUS(blocks.ReadBlocks(&blocks, media, 0, 512, data.data()), EFI_MEDIA_CHANGED);
  EXPECT_NE(blocks.Media->MediaId, media);
  EXPECT_OK(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, 512, data.data()));
  // A unit that says so without end is not asked about its medium without end.
  const uint32_t before = blocks.Media->MediaId;
  channel[0].pending.assign(64, {0x6, 0x28});
  EXPECT_STATUS(blocks.ReadBlocks(&blocks, before, 0, 512, data.data()), EFI_MEDIA_CHANGED);
  EXPECT_EQ(blocks.Media->MediaId, before + 1);

  EFI_BLOCK_IO_PROTOCOL& protected_blocks = Blocks(2);
  EXPECT_TRUE(protected_blocks.Media->ReadOnly);
  EXPECT_STATUS(protected_blocks.WriteBlocks(&protected_blocks, protected_blocks.Media->MediaId, 0, 512, data.data()),
                EFI_WRITE_PROTECTED);
}

TEST_F(ScsiTest, ScsiIoHonoursTheChannelsAlignment) {
  channel[0];
  Attach();
  auto& io = *Must(ProtocolOn<EFI_SCSI_IO_PROTOCOL>(Child(0)));
  alignas(8) std::array<uint8_t, 64> data{};
  uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
  EFI_SCSI_IO_SCSI_REQUEST_PACKET packet{.Timeout = 0,
                                         .InDataBuffer = data.data() + 2,
                                         .OutDataBuffer = nullptr,
                                         .SenseData = nullptr,
                                         .Cdb = cdb,
                                         .InTransferLength = 36,
                                         .OutTransferLength = 0,
                                         .CdbLength = 6,
                                         .DataDirection = EFI_SCSI_IO_DATA_DIRECTION_READ,
                                         .HostAdapterStatus = 0,
                                         .TargetStatus = 0,
                                         .SenseDataLength = 0};
  EXPECT_STATUS(io.ExecuteScsiCommand(&io, &packet, nullptr), EFI_INVALID_PARAMETER);
  packet.InDataBuffer = data.data();
  packet.InTransferLength = 64;
  ASSERT_OK(io.ExecuteScsiCommand(&io, &packet, nullptr));
  EXPECT_EQ(packet.InTransferLength, 36u);  // The channel's adjusted length comes back.
}

}  // namespace
}  // namespace lumvo::tests
