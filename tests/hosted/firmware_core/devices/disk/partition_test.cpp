// Partitions of disks that the host's tools made, and Disk I/O.
#include "base/device_path/handles.h"
#include "tests/support/check.h"
#include "tests/support/hosted/host_tools.h"
#include "uefi/protocol/disk_io.h"

namespace lumvo::tests {
namespace {

// A partition's number, first block and number of blocks.
using Layout = std::vector<std::array<uint64_t, 3>>;

constexpr size_t kBlock = 512;
// Matches MakeGptDisk, with number 2 left out on purpose: partitions keep the number of their
// entry and are not counted through.
const Layout kGptLayout = {{1, 2048, 2048}, {3, 4096, 1024}};

// The commands find the image as the file named disk, 4 MiB of zeros or 8192 blocks, and what they
// leave in it is returned.
Blob MakeDisk(const std::string& commands) {
  HostTools host(Blob(4 * kMiB));
  host.Run(commands);
  return host.Image();
}

// The file system of 1024 KiB fills partition 1 exactly: it starts at block 2048, which is the 1M
// that mcopy is given.
Blob MakeGptDisk() {
  return MakeDisk(
      "printf 'label: gpt\\ndisk1: start=2048 size=2048 type=U\\ndisk3: start=4096 size=1024' | sfdisk --no-tell-kernel disk;"
      "sgdisk --verify disk; mkfs.fat --offset 2048 disk 1024; echo hello >f; mcopy -i disk@@1M f ::f");
}

class Partitions : public testing::Test {
 protected:
  static std::vector<EFI_HANDLE> ChildrenOf(const FakeDisk& disk) {
    std::vector<EFI_HANDLE> children;
    for (const auto& opener : Must(OpenersOf(disk.handle, EFI_DISK_IO_PROTOCOL::kGuid))) {
      // Partitions open the disk's Disk I/O as its children; openers with other attributes are
      // drivers or passing users and are left out.
      if (opener.Attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) children.push_back(opener.ControllerHandle);
    }
    return children;
  }

  static Layout LayoutOf(const FakeDisk& disk) {
    Layout layout;
    for (const EFI_HANDLE child : ChildrenOf(disk)) {
      const auto& node = *Must(DevicePathOfHandle(child)).Last().As<HARDDRIVE_DEVICE_PATH>();
      layout.push_back({node.PartitionNumber, node.PartitionStart, node.PartitionSize});
    }
    // The order of the openers says nothing about the order on the disk, so the layouts are sorted
    // before they are compared.
    std::ranges::sort(layout);
    return layout;
  }

  static std::string FileOn(EFI_HANDLE partition) {
    return std::string(AsAscii(Must(Must(Must(File::OpenVolume(partition)).Open(u"f")).ReadAll())));
  }

  Machine machine_{{.console = false}};
};

TEST_F(Partitions, GptFallsBackOnItsBackup) {
  const Blob sound = MakeGptDisk();
  // A flipped bit at any of these offsets, 562 and 1084 for the first two, breaks a checksum. One
  // damaged copy leaves the other to go by; damaged entries in front and a damaged header at the
  // back leave none, hence no partitions.
  const size_t header = kBlock + 50, entries = 2 * kBlock + 60, backup_header = sound.size() - kBlock + 50;
  const std::pair<std::vector<size_t>, Layout> cases[] = {{{}, kGptLayout},
                                                          {{header}, kGptLayout},
                                                          {{entries}, kGptLayout},
                                                          {{backup_header}, kGptLayout},
                                                          {{entries, backup_header}, {}}};
  for (const auto& [damaged_bytes, layout] : cases) {
    Blob image = sound;
    for (const size_t offset : damaged_bytes) image[offset] ^= 1;
    const FakeDisk& disk = machine_.AddDisk(image);
    EXPECT_EQ(LayoutOf(disk), layout);
    // Falling back must not repair the disk.
    EXPECT_EQ(disk.writes, 0U);
  }
}

TEST_F(Partitions, MbrWithLogicalPartitions) {
  Blob image = MakeDisk(
      "mkfs.fat disk;"
      "printf 'disk1: start=64 size=100\\ndisk2: start=200 size=4000 type=5\\n"
      "disk5: start=300 size=100\\ndisk6: start=500 size=70' | sfdisk --no-tell-kernel --wipe never disk");
  const Layout layout = {{1, 64, 100}, {5, 300, 100}, {6, 500, 70}};
  EXPECT_EQ(LayoutOf(machine_.AddDisk(image)), layout);

  // Offsets in a partition table: the records start at 446, and a record keeps its first block at
  // 8 and its size at 12. The second record of the table at block 200 links to the next one,
  // counted from block 200, so 0 leads back there. Partition 5 must then be found once, and 6 is
  // out of reach.
  constexpr size_t kRecords = 446, kRecordSize = 16, kStart = 8, kSize = 12;
  Store<uint32_t>(image, 200 * kBlock + kRecords + kRecordSize + kStart, 0);  // The first link leads to itself.
  // 64 + 9000 is past the 8192 blocks of the image, so partition 1 is dropped while the logical
  // one stays.
  Store<uint32_t>(image, kRecords + kSize, 9000);                             // The first partition leaves the disk.
  EXPECT_EQ(LayoutOf(machine_.AddDisk(image)), (Layout{{5, 300, 100}}));
}

TEST_F(Partitions, ElToritoOnADiscAndOnADisk) {
  const Blob image = MakeDisk(
      "mkdir cd; mkfs.fat -C cd/boot.img 1000; echo hello >f; mcopy -i cd/boot.img f ::f; rm disk;"
      "xorriso -as mkisofs -o disk -e boot.img -no-emul-boot cd");
  // The same bytes are tried with the blocks of a disc and with those of a disk.
  for (const uint32_t block_size : {2048, 512}) {
    const auto children = ChildrenOf(machine_.AddDisk(image, block_size));
    ASSERT_EQ(children.size(), 1U);
    EXPECT_TRUE(Must(DevicePathOfHandle(children[0])).Last().Is<CDROM_DEVICE_PATH>());
    EXPECT_EQ(FileOn(children[0]), "hello\n");
  }
}

TEST_F(Partitions, StayInBoundsAndComeBackAfterADisconnection) {
  FakeDisk& disk = machine_.AddDisk(MakeGptDisk());
  // Looks the handle up at each call, because a disconnection takes the partition's handle away.
  const auto first = [] { return Must(HandlesWith(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid)).front(); };
  auto& blocks = *Must(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(first()));
  uint8_t two_blocks[2 * kBlock]{};
  // Block 2047 is the last of partition 1, so the second block would land at the start of
  // partition 3.
  EXPECT_EQ(blocks.WriteBlocks(&blocks, blocks.Media->MediaId, 2047, sizeof(two_blocks), two_blocks),
            EFI_INVALID_PARAMETER);
  EXPECT_OK(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, 0, nullptr));

  const size_t buffers = machine_.PoolInUse();
  for (const bool whole_disk : {false, true}) {
    ASSERT_OK(BootServices().DisconnectController(disk.handle, nullptr, whole_disk ? nullptr : first()));
    // The disk and two partitions make three handles: dropping one child leaves 2, dropping all
    // leaves the disk.
    EXPECT_EQ(Must(HandlesWith(EFI_BLOCK_IO_PROTOCOL::kGuid)).size(), whole_disk ? 1U : 2U);
    ASSERT_OK(BootServices().ConnectController(disk.handle, nullptr, nullptr, true));
    EXPECT_EQ(LayoutOf(disk), kGptLayout);
  }
  EXPECT_EQ(machine_.PoolInUse(), buffers);
  EXPECT_EQ(FileOn(first()), "hello\n");
}

TEST_F(Partitions, DiskIoTakesAnyOffsetSizeAndAlignment) {
  FakeDisk& disk = machine_.AddDisk(Blob(64 * kKiB));
  disk.media.IoAlign = 8;
  auto& io = *Must(ProtocolOn<EFI_DISK_IO_PROTOCOL>(disk.handle));
  Blob expected = disk.bytes;
  uint8_t next = 0;
  for (const size_t offset : {0, 1, 511, 512, 1000}) {
    for (const size_t size : {1, 511, 512, 513, 40'000}) {
      // The extra bytes in front shift the data off the alignment of 8 set above: offset 511 gives
      // a buffer that starts 7 bytes in.
      Blob written(size + offset % 8), read(written.size());
      const MutableBytes data = MutableBytes(written).last(size);
      std::ranges::generate(data, [&] { return next += 7, next %= 251; });
      std::ranges::copy(data, &expected[offset]);
      ASSERT_OK(io.WriteDisk(&io, disk.media.MediaId, offset, size, data.data()));
      ASSERT_OK(io.ReadDisk(&io, disk.media.MediaId, offset, size, MutableBytes(read).last(size).data()));
      // Comparing the whole disk catches damage to neighboring bytes, and comparing the whole
      // buffers catches a read that spills into the bytes in front.
      ASSERT_TRUE(disk.bytes == expected && read == written) << offset << " " << size;
    }
  }
  EXPECT_EQ(io.ReadDisk(&io, disk.media.MediaId, 64 * kKiB - 1, 2, expected.data()), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace lumvo::tests
