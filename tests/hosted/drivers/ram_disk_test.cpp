// The RAM disk driver: its protocol, the blocks of its disks, what it tells the operating system, and its page.
#include "uefi/protocol/ram_disk.h"

#include <regex>

#include "base/device_path/handles.h"
#include "base/hii/registered_forms.h"
#include "base/memory/pages.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "drivers/ram_disk/form.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"
#include "uefi/protocol/acpi_table.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::tests {
namespace {

using namespace keys;
using namespace drivers::ram_disk;

using Nfit = EFI_ACPI_NVDIMM_FIRMWARE_INTERFACE_TABLE;
using RangeStructure = EFI_ACPI_NFIT_SYSTEM_PHYSICAL_ADDRESS_RANGE_STRUCTURE;

// The tests register disks with this type; RangesOf expects it again in the ranges of the NFIT,
// and PathTo puts it into the node that Unregister searches by.
constexpr EFI_GUID kDiskType = "E2A1F1C5-8D2B-4F3A-9C61-0B7D5E4A3F21"_guid;

// The two ACPI protocols over a list of tables, which may refuse an installation.
class FakeAcpi {
 public:
  struct Table {
    size_t key;
    Blob bytes;
  };

  FakeAcpi() {
    // Get is passed no self pointer, so the callbacks reach the object through a static. It is set
    // before the protocols are installed, and a second FakeAcpi alive at the same time would take
    // the calls away from the first.
    current_ = this;
    protocols_ = Must(InstalledProtocols::Install(nullptr, {&tables_protocol_, &sdt_protocol_}));
  }
  ~FakeAcpi() { current_ = nullptr; }

  // Compares the first four bytes of a table, where its signature lies, and returns null if none
  // matches. The pointer leads into the vector, so look the table up again after an installation
  // or a removal.
  const Table* Find(uint32_t signature) const {
    const auto found =
        std::ranges::find(tables, signature, [](const Table& table) { return Load<uint32_t>(table.bytes); });
    return found == tables.end() ? nullptr : &*found;
  }

  std::vector<Table> tables;
  size_t refused_installation = 0;  // Counting from 1, from now on; 0 refuses none.

 private:
  static EFI_STATUS Install(EFI_ACPI_TABLE_PROTOCOL* /*self*/, const void* table, size_t size, size_t* key) {
    FakeAcpi& acpi = *current_;
    // The counter runs down with each installation and refuses the one that brings it to 0. Set to
    // 2, it lets the first through (2 to 1) and refuses the second (1 to 0). From then on the 0
    // skips the test, so a retry after the refusal succeeds.
    if (acpi.refused_installation != 0 && --acpi.refused_installation == 0) return EFI_OUT_OF_RESOURCES;
    *key = ++acpi.last_key_;
    // A copy is kept, so the caller may free or reuse its buffer afterwards.
    const Bytes bytes = BytesAt(table, size);
    acpi.tables.push_back({*key, Blob(bytes.begin(), bytes.end())});
    return EFI_SUCCESS;
  }

  static EFI_STATUS Uninstall(EFI_ACPI_TABLE_PROTOCOL* /*self*/, size_t key) {
    // Exactly one entry must have carried the key. One that was never handed out, or was removed
    // before, gives EFI_NOT_FOUND.
    return std::erase_if(current_->tables, [&](const Table& table) { return table.key == key; }) == 1 ? EFI_SUCCESS
                                                                                                      : EFI_NOT_FOUND;
  }

  static EFI_STATUS Get(size_t index, EFI_ACPI_DESCRIPTION_HEADER** header, EFI_ACPI_TABLE_VERSION* version,
                        size_t* key) {
    // The indexes have no gaps: when a table is removed, the later ones move down by one. A walk
    // from 0 therefore ends at the first EFI_NOT_FOUND.
    if (index >= current_->tables.size()) return EFI_NOT_FOUND;
    // The header handed out points into the list's own bytes, not into a copy, and is good only
    // until the list changes.
    Table& table = current_->tables[index];
    *header = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER*>(table.bytes.data());
    *version = EFI_ACPI_TABLE_VERSION_2_0;
    *key = table.key;
    return EFI_SUCCESS;
  }

  static inline FakeAcpi* current_ = nullptr;
  EFI_ACPI_TABLE_PROTOCOL tables_protocol_{Install, Uninstall};
  EFI_ACPI_SDT_PROTOCOL sdt_protocol_{.AcpiVersion = EFI_ACPI_TABLE_VERSION_2_0, .GetAcpiTable = Get};
  // Raised before each use, so keys start at 1, and never lowered, so the key of a removed table
  // does not come back for another.
  size_t last_key_ = 0;
  // Declared last and so destroyed first, before the two protocol structures whose addresses it
  // was given.
  InstalledProtocols protocols_;
};

struct Range {
  uint64_t start;
  uint64_t size;
  bool operator==(const Range&) const = default;
};

// The ranges of the NFIT, which must add up.
std::vector<Range> RangesOf(const Blob& table) {
  // ACPI wants the bytes of a table, its checksum included, to sum to zero modulo 256, and the
  // length in the header to cover the whole table.
  EXPECT_EQ(ByteSum(table), 0);
  const auto header = Load<Nfit>(table);
  EXPECT_EQ(header.Header.Length, table.size());
  std::vector<Range> ranges;
  // Range structures of 56 bytes follow a table header of 40, so 96 bytes hold one range and 208
  // hold three. The step is fixed: a structure of another kind fails the checks below instead of
  // being skipped.
  for (size_t offset = sizeof(Nfit); offset < table.size(); offset += sizeof(RangeStructure)) {
    const auto range = Load<RangeStructure>(table, offset);
    EXPECT_EQ(range.Length, sizeof(RangeStructure));
    EXPECT_EQ(range.AddressRangeTypeGUID, kDiskType);
    ranges.push_back({range.SystemPhysicalAddressRangeBase, range.SystemPhysicalAddressRangeLength});
  }
  return ranges;
}

// A disk that the machine shows, by its device path and its block I/O.
struct SeenDisk {
  EFI_HANDLE handle;
  // A copy of the RAM-disk node, so the range can still be read when the disk is gone. The two
  // block protocols are the driver's own interfaces and may be called only while the disk is
  // registered.
  MEDIA_RAM_DISK_DEVICE_PATH node;
  EFI_BLOCK_IO_PROTOCOL* blocks;
  EFI_BLOCK_IO2_PROTOCOL* blocks2;

  // EndingAddr is the last byte, not the one behind it: a disk from 0x10000 to 0x10FFF has 0x10FFF
  // - 0x10000 + 1 = 4096 bytes.
  uint64_t size() const { return node.EndingAddr - node.StartingAddr + 1; }
};

// Starts from the handles with block I/O and passes over those without a device path or without a
// RAM-disk node, so the machine's ordinary disks do not count.
std::vector<SeenDisk> SeenDisks() {
  std::vector<SeenDisk> disks;
  for (const EFI_HANDLE handle : Must(HandlesWith(EFI_BLOCK_IO_PROTOCOL::kGuid))) {
    const auto path = DevicePathOfHandle(handle);
    if (!path) continue;
    const auto node = path->Find<MEDIA_RAM_DISK_DEVICE_PATH>();
    if (!node) continue;
    if (!path->Last().Is<MEDIA_RAM_DISK_DEVICE_PATH>()) continue;  // A partition of one.
    disks.push_back({handle, *node->As<MEDIA_RAM_DISK_DEVICE_PATH>(), Must(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(handle)),
                     Must(ProtocolOn<EFI_BLOCK_IO2_PROTOCOL>(handle))});
  }
  return disks;
}

class RamDisks : public testing::Test {
 protected:
  EFI_RAM_DISK_PROTOCOL& Protocol() const { return *Must(LocateProtocol<EFI_RAM_DISK_PROTOCOL>()); }

  EFI_STATUS Register(uint64_t start, uint64_t size, const EFI_DEVICE_PATH_PROTOCOL* parent = nullptr,
                      EFI_DEVICE_PATH_PROTOCOL** path = nullptr) {
    // The driver refuses a null path pointer, so a caller that does not want the path gets one
    // that is thrown away. A test of that refusal has to call the protocol directly.
    EFI_DEVICE_PATH_PROTOCOL* ignored = nullptr;
    return Protocol().Register(start, size, &kDiskType, parent, path == nullptr ? &ignored : path);
  }

  // Memory of that kind, which the test owns.
  MutableBytes Memory(size_t size, EFI_MEMORY_TYPE type = EfiReservedMemoryType) {
    // The pages stay in memory_ until the fixture goes, so the view remains good for the whole
    // test. Nothing clears them here; a test that counts on zeros must write them itself.
    return memory_.emplace_back(Must(Pages::Allocate(size, type))).View();
  }

  // The path that Unregister is given: a RAM-disk node for the range, behind another node.
  static DevicePath PathTo(uint64_t start, uint64_t size, uint16_t instance = 0) {
    // The end is inclusive, so size must not be 0: 0x10000 with 4096 bytes ends at 0x10FFF. A test
    // passes another instance to show that it plays no part in the search.
    return Must(
        DevicePathBuilder()
            .AppendNode(VENDOR_DEVICE_PATH{.Guid = kDiskType})
            .AppendNode(MEDIA_RAM_DISK_DEVICE_PATH{
                .StartingAddr = start, .EndingAddr = start + size - 1, .TypeGuid = kDiskType, .Instance = instance})
            .Finish());
  }
  EFI_STATUS Unregister(MutableBytes memory) {
    // The path is built afresh from the address and size, so a test need not keep the one that
    // Register returned.
    return Protocol().Unregister(PathTo(AddressOf(memory.data()), memory.size()).Raw());
  }

  // The driver holds its ACPI tables back until this event, so a test chooses on which side of it
  // a disk is registered.
  static void ReadyToBoot() { ASSERT_OK(SignalEventGroup(EFI_EVENT_GROUP_READY_TO_BOOT)); }

  // The driver as the volume started it.
  static EFI_HANDLE DriverImage() {
    // The driver's image is told from the others by the firmware file name in the last node of its
    // path. Images with no path, or with a last node of another type, are passed over.
    for (const EFI_HANDLE handle : Must(HandlesWith(EFI_LOADED_IMAGE_PROTOCOL::kGuid))) {
      const auto* image = Must(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(handle));
      const auto path = DevicePathView::From(image->FilePath);
      if (!path || path->empty()) continue;
      const auto* file = path->Last().As<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH>();
      if (file != nullptr && file->FvFileName == RamDiskFileGuid) return handle;
    }
    ADD_FAILURE() << "the driver is not running";
    return nullptr;
  }

  // No NFIT and an NFIT without ranges both give an empty list, so a test that wants the table
  // gone looks at acpi_.tables instead.
  std::vector<Range> Announced() const {
    const FakeAcpi::Table* nfit = acpi_.Find(Nfit::kSignature);
    return nfit == nullptr ? std::vector<Range>() : RangesOf(nfit->bytes);
  }
  // Goes by the OEM table ID, a field of eight characters, hence the space that fills up the name.
  bool HasSecondaryTable() const {
    return std::ranges::any_of(acpi_.tables, [](const FakeAcpi::Table& table) {
      return Load<EFI_ACPI_DESCRIPTION_HEADER>(table.bytes).OemTableId == "RamDisk "_signature;
    });
  }
  static Range RangeOf(MutableBytes memory) { return {AddressOf(memory.data()), memory.size()}; }

  // Declared first, so that it is there before memory_ and acpi_, which need boot services for
  // their pages and protocols, and is destroyed after them.
  Machine machine_{{.volume = {"FormPresenter", "RamDiskProvider"}}};
  std::list<Pages> memory_;
  FakeAcpi acpi_;
};

TEST_F(RamDisks, RegisterChecksItsArgumentsAndChoosesTheLargestBlockThatFits) {
  EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
  EXPECT_EQ(Register(0x10000, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Protocol().Register(0x10000, 512, nullptr, nullptr, &path), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Protocol().Register(0x10000, 512, &kDiskType, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The last byte would be UINT64_MAX - 510 + 511, one more than 64 bits hold, so the end wraps to
  // 0.
  EXPECT_EQ(Register(UINT64_MAX - 510, 512), EFI_INVALID_PARAMETER);

  // The block size is the largest power of two up to 512 that divides the size. 1000 is 125 blocks
  // of 8, so the last is 124; 768 is 3 blocks of 256; 4097 is odd and leaves only single bytes.
  const struct {
    uint64_t size;
    uint32_t block_size;
    uint64_t last_block;
  } cases[] = {{1000, 8, 124}, {4096, 512, 7}, {4097, 1, 4096}, {768, 256, 2}};
  for (const auto& test : cases) {
    const MutableBytes memory = Memory(test.size);
    ASSERT_OK(Register(AddressOf(memory.data()), test.size, nullptr, &path));
    const auto disks = SeenDisks();
    ASSERT_EQ(disks.size(), 1U);
    EXPECT_TRUE(Must(DevicePathView::From(path)) == Must(DevicePathOfHandle(disks[0].handle)));
    const EFI_BLOCK_IO_MEDIA& media = *disks[0].blocks->Media;
    EXPECT_EQ(media.BlockSize, test.block_size) << test.size;
    EXPECT_EQ(media.LastBlock, test.last_block) << test.size;
    EXPECT_TRUE(media.MediaPresent && !media.ReadOnly && !media.RemovableMedia);
    // Both block protocols must point at one media structure, so that they cannot disagree about
    // the disk.
    EXPECT_EQ(disks[0].blocks2->Media, &media);
    EXPECT_EQ(disks[0].node.Instance, 0);
    // Each round expects exactly one disk, so this one must go before the next size is tried.
    ASSERT_OK(Unregister(memory));
  }
  EXPECT_TRUE(SeenDisks().empty());
}

TEST_F(RamDisks, TheSamePathTwiceIsRefusedAndAnotherParentMakesAnotherDisk) {
  const MutableBytes memory = Memory(4096);
  const DevicePath parent = Must(DevicePathBuilder().AppendNode(VENDOR_DEVICE_PATH{.Guid = kDiskType}).Finish());
  ASSERT_OK(Register(AddressOf(memory.data()), 4096, parent.Raw()));
  // Starts out non-null, so the null found after the refusal must have been written by the driver.
  EFI_DEVICE_PATH_PROTOCOL* path = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(parent.Raw());
  EXPECT_EQ(Register(AddressOf(memory.data()), 4096, parent.Raw(), &path), EFI_ALREADY_STARTED);
  EXPECT_EQ(path, nullptr);
  // The refusal goes by the device path, not by the memory: without the parent the path differs,
  // and the same 4096 bytes may back a second disk.
  ASSERT_OK(Register(AddressOf(memory.data()), 4096));
  EXPECT_EQ(SeenDisks().size(), 2U);
}

TEST_F(RamDisks, UnregisterFindsTheDiskByItsRangeAndTypeAlone) {
  const MutableBytes memory = Memory(4096);
  EXPECT_EQ(Protocol().Unregister(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Unregister(memory), EFI_NOT_FOUND);
  ASSERT_OK(Register(AddressOf(memory.data()), 4096));
  const DevicePath no_disk = Must(DevicePathBuilder().AppendNode(VENDOR_DEVICE_PATH{.Guid = kDiskType}).Finish());
  // A path with no RAM-disk node at all gets another error than a node that matches no disk.
  EXPECT_EQ(Protocol().Unregister(no_disk.Raw()), EFI_UNSUPPORTED);
  // The start alone is not enough, as half the range is not found. The instance is ignored: 7 in
  // the next call still finds the disk.
  EXPECT_EQ(Protocol().Unregister(PathTo(AddressOf(memory.data()), 2048).Raw()), EFI_NOT_FOUND);
  EXPECT_OK(Protocol().Unregister(PathTo(AddressOf(memory.data()), 4096, 7).Raw()));
  EXPECT_TRUE(SeenDisks().empty());
}

TEST_F(RamDisks, ADiskWhoseUserHoldsOnStaysUntilItIsLetGo) {
  const MutableBytes memory = Memory(4096);
  ASSERT_OK(Register(AddressOf(memory.data()), 4096));
  // The range is announced before the attempts, so that the test can see it outlast a failed
  // unregistration.
  ReadyToBoot();
  ASSERT_EQ(Announced(), std::vector{RangeOf(memory)});
  const EFI_HANDLE disk = SeenDisks().at(0).handle;
  void* held = nullptr;
  // An exclusive open by a driver keeps the block protocol from being uninstalled, which is what
  // makes the next two attempts fail.
  ASSERT_OK(BootServices().OpenProtocol(disk, &EFI_BLOCK_IO_PROTOCOL::kGuid, &held, ImageHandle(), disk,
                                        EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE));
  EXPECT_EQ(Unregister(memory), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SeenDisks().size(), 1U);
  EXPECT_EQ(Announced(), std::vector{RangeOf(memory)});
  // Nor does the driver go while the disk is held.
  EXPECT_NE(BootServices().UnloadImage(DriverImage()), EFI_SUCCESS);
  EXPECT_NE(FindProtocolInterface<EFI_RAM_DISK_PROTOCOL>(), nullptr);

  // Agent and controller must be the pair given to OpenProtocol, or the open is not found. That
  // the same Unregister then succeeds shows that the failed attempts left the disk whole.
  ASSERT_OK(BootServices().CloseProtocol(disk, &EFI_BLOCK_IO_PROTOCOL::kGuid, ImageHandle(), disk));
  EXPECT_OK(Unregister(memory));
  EXPECT_TRUE(SeenDisks().empty());
  EXPECT_TRUE(acpi_.tables.empty());
}

TEST_F(RamDisks, BlocksAreCheckedInOrderAndCopied) {
  const MutableBytes memory = Memory(4096, EfiBootServicesData);
  // Fresh pages may hold anything, and the checks of untouched bytes further down expect zeros.
  MemoryZero(memory);
  ASSERT_OK(Register(AddressOf(memory.data()), 4096));
  EFI_BLOCK_IO_PROTOCOL& blocks = *SeenDisks().at(0).blocks;
  Blob buffer(1024, 0xA5);
  // The disk has 4096 / 512 = 8 blocks, 0 to 7. A size of 0 succeeds even at block 99, but not
  // with a null buffer. 100 is no multiple of 512, 1024 bytes from block 7 run one block over, and
  // UINT64_MAX would wrap if a block count were added to it.
  const struct {
    uint32_t media_id;
    EFI_LBA lba;
    size_t size;
    void* buffer;
    EFI_STATUS status;
  } cases[] = {
      {1, 0, 0, nullptr, EFI_MEDIA_CHANGED},  // The media comes first, before the size and the buffer.
      {0, 0, 0, nullptr, EFI_INVALID_PARAMETER},
      {0, 99, 0, buffer.data(), EFI_SUCCESS},
      {0, 0, 100, buffer.data(), EFI_BAD_BUFFER_SIZE},
      {0, 8, 512, buffer.data(), EFI_INVALID_PARAMETER},
      {0, 7, 1024, buffer.data(), EFI_INVALID_PARAMETER},
      {0, 6, 1024, buffer.data(), EFI_SUCCESS},  // Ends at the last block.
      {0, UINT64_MAX, 512, buffer.data(), EFI_INVALID_PARAMETER},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(blocks.WriteBlocks(&blocks, test.media_id, test.lba, test.size, test.buffer), test.status) << test.lba;
    EXPECT_EQ(blocks.ReadBlocks(&blocks, test.media_id, test.lba, test.size, test.buffer), test.status) << test.lba;
  }
  // Byte 3071 ends block 5 and must be untouched; 3072 to 4095 are blocks 6 and 7, which the one
  // good transfer wrote.
  EXPECT_EQ(memory[6 * 512 - 1], 0);
  EXPECT_EQ(memory[6 * 512], 0xA5);
  EXPECT_EQ(memory[4095], 0xA5);
  // The disk is the registered memory itself, so a byte changed directly shows in the next read.
  // The buffer was full of 0xA5 until then, so the 0 in buffer[1] comes from the disk too.
  memory[0] = 0x5A;
  ASSERT_OK(blocks.ReadBlocks(&blocks, 0, 0, 512, buffer.data()));
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(buffer[1], 0);
  EXPECT_OK(blocks.FlushBlocks(&blocks));
  EXPECT_OK(blocks.Reset(&blocks, true));
}

TEST_F(RamDisks, TheSecondBlockProtocolSignalsItsTokensOnlyOnSuccess) {
  const MutableBytes memory = Memory(4096, EfiBootServicesData);
  ASSERT_OK(Register(AddressOf(memory.data()), 4096));
  EFI_BLOCK_IO2_PROTOCOL& blocks = *SeenDisks().at(0).blocks2;
  const Event event = Must(Event::Create());
  // EFI_NOT_READY is a mark: a status still holding it was not written by the driver.
  EFI_BLOCK_IO2_TOKEN token{.Event = event.Get(), .TransactionStatus = EFI_NOT_READY};
  Blob buffer(512, 0x3C);

  // Block 8 is one past the end, and media ID 1 is not the disk's 0. Such errors come back from
  // the call alone, so a caller must not wait for the event after one.
  EXPECT_EQ(blocks.WriteBlocksEx(&blocks, 0, 8, &token, 512, buffer.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(blocks.ReadBlocksEx(&blocks, 1, 0, &token, 512, buffer.data()), EFI_MEDIA_CHANGED);
  EXPECT_EQ(token.TransactionStatus, EFI_NOT_READY);
  EXPECT_FALSE(event.Check());

  const std::function<EFI_STATUS()> transfers[] = {
      [&] { return blocks.WriteBlocksEx(&blocks, 0, 7, &token, 512, buffer.data()); },
      [&] { return blocks.ReadBlocksEx(&blocks, 0, 7, &token, 512, buffer.data()); },
      [&] { return blocks.FlushBlocksEx(&blocks, &token); },
  };
  for (const auto& transfer : transfers) {
    // Set back each time, or the success of the transfer before could pass for this one's.
    token.TransactionStatus = EFI_NOT_READY;
    EXPECT_OK(transfer());
    EXPECT_OK(token.TransactionStatus);
    EXPECT_TRUE(event.Check());
  }
  EXPECT_EQ(memory[7 * 512], 0x3C);
  // Without an event there is nothing to signal.
  EFI_BLOCK_IO2_TOKEN without_event{};
  EXPECT_OK(blocks.ReadBlocksEx(&blocks, 0, 0, &without_event, 512, buffer.data()));
  EXPECT_OK(blocks.ReadBlocksEx(&blocks, 0, 0, nullptr, 512, buffer.data()));
  EXPECT_OK(blocks.Reset(&blocks, false));
}

TEST_F(RamDisks, ReservedDisksAreAnnouncedFromReadyToBootAndTheTablesShrinkWithThem) {
  const MutableBytes first = Memory(8192), second = Memory(4096), third = Memory(4096);
  const MutableBytes boot_services = Memory(4096, EfiBootServicesData);
  ASSERT_OK(Register(AddressOf(first.data()), first.size()));
  ASSERT_OK(Register(AddressOf(boot_services.data()), boot_services.size()));
  // Both disks exist by now, but no table is installed before ready to boot.
  EXPECT_TRUE(acpi_.tables.empty());

  ReadyToBoot();
  // The second disk is missing because boot-services memory is free for the operating system to
  // reuse, so a disk there would not last.
  EXPECT_EQ(Announced(), std::vector{RangeOf(first)});
  // This reference, like the one to the other table below, leads into the fake's list and must not
  // be used after the next registration, which changes that list.
  const Blob& nfit = acpi_.Find(Nfit::kSignature)->bytes;
  // One range makes 40 + 56 = 96 bytes.
  ASSERT_EQ(nfit.size(), 96U);
  const auto header = Load<Nfit>(nfit);
  EXPECT_EQ(header.Header.Revision, 1);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(header.Header.OemId), 6), "KESTO ");
  EXPECT_EQ(header.Header.OemTableId, "ZENTRIK "_signature);
  EXPECT_EQ(header.Header.OemRevision, 2U);
  EXPECT_EQ(header.Header.CreatorId, 0x20202020U);
  EXPECT_EQ(header.Header.CreatorRevision, 0x01000013U);
  ASSERT_TRUE(HasSecondaryTable());
  // The SSDT is at index 0 because the driver installs it before the NFIT. The test with refused
  // installations counts on the same order.
  const Blob& secondary = acpi_.tables[0].bytes;
  EXPECT_EQ(Load<EFI_ACPI_DESCRIPTION_HEADER>(secondary).Signature, "SSDT"_signature);
  EXPECT_EQ(ByteSum(secondary), 0);
  // ACPI0012 is the hardware ID of the NVDIMM root device, the one an operating system looks for
  // in the ACPI namespace.
  EXPECT_NE(std::string_view(reinterpret_cast<const char*>(secondary.data()), secondary.size()).find("ACPI0012"),
            std::string_view::npos);

  // From now on each registration is announced at once, if it is in reserved memory.
  ASSERT_OK(Register(AddressOf(second.data()), second.size()));
  // These 512 bytes lie inside a disk that is already registered and still make one of their own,
  // since the range differs. They are not announced, as the memory is not reserved.
  ASSERT_OK(Register(AddressOf(boot_services.data()) + 512, 512));
  ASSERT_OK(Register(AddressOf(third.data()), third.size()));
  // The ranges stand in the order of registration. A new NFIT takes the place of the old one, so
  // the count of tables stays at 2.
  EXPECT_EQ(Announced(), (std::vector{RangeOf(first), RangeOf(second), RangeOf(third)}));
  EXPECT_EQ(acpi_.tables.size(), 2U);

  ASSERT_OK(Unregister(second));
  EXPECT_EQ(Announced(), (std::vector{RangeOf(first), RangeOf(third)}));
  ASSERT_OK(Unregister(boot_services));
  ASSERT_OK(Unregister(first));
  EXPECT_EQ(acpi_.Find(Nfit::kSignature)->bytes.size(), 96U);
  EXPECT_EQ(Announced(), std::vector{RangeOf(third)});
  // Both tables go with the last announced range, although the 512-byte disk is still registered.
  ASSERT_OK(Unregister(third));
  EXPECT_TRUE(acpi_.tables.empty());
}

TEST_F(RamDisks, AnAnnouncementThatCannotBeInstalledLeavesTheTablesAsTheyWere) {
  const MutableBytes first = Memory(4096), second = Memory(4096);
  ReadyToBoot();
  // The second table goes in, the first NFIT does not: neither stays.
  acpi_.refused_installation = 2;
  EXPECT_OK(Register(AddressOf(first.data()), first.size()));
  EXPECT_TRUE(acpi_.tables.empty());
  // Now the very first installation is refused. In both cases Register still succeeds: a disk that
  // cannot be announced is a disk all the same.
  acpi_.refused_installation = 1;
  EXPECT_OK(Register(AddressOf(second.data()), second.size()));
  EXPECT_TRUE(acpi_.tables.empty());

  ASSERT_OK(Unregister(second));
  ASSERT_OK(Register(AddressOf(second.data()), second.size()));
  // The first disk is still registered but missing here: its failed announcement is not tried
  // again when another disk arrives.
  EXPECT_EQ(Announced(), std::vector{RangeOf(second)});
  // The larger table does not go in: the smaller one is back.
  ASSERT_OK(Unregister(first));
  // The refusal is used up by the larger NFIT, so putting the smaller one back can succeed.
  acpi_.refused_installation = 1;
  ASSERT_OK(Register(AddressOf(first.data()), first.size()));
  EXPECT_EQ(Announced(), std::vector{RangeOf(second)});
  EXPECT_TRUE(HasSecondaryTable());
  // The unannounced disk leaves the table alone.
  ASSERT_OK(Unregister(first));
  EXPECT_EQ(Announced(), std::vector{RangeOf(second)});
  ASSERT_OK(Unregister(second));
  EXPECT_TRUE(acpi_.tables.empty());
}

TEST_F(RamDisks, UnloadingTakesTheDisksAndTheirRangesAlong) {
  const MutableBytes first = Memory(4096), second = Memory(4096);
  ASSERT_OK(Register(AddressOf(first.data()), first.size()));
  ASSERT_OK(Register(AddressOf(second.data()), second.size()));
  ReadyToBoot();
  ASSERT_EQ(Announced().size(), 2U);
  // Taken with the disks and tables in place, so the drop checked below comes from what the unload
  // frees.
  const size_t pool = machine_.PoolInUse();
  ASSERT_OK(BootServices().UnloadImage(DriverImage()));
  EXPECT_TRUE(acpi_.tables.empty());
  EXPECT_TRUE(SeenDisks().empty());
  EXPECT_EQ(FindProtocolInterface<EFI_RAM_DISK_PROTOCOL>(), nullptr);
  EXPECT_LT(machine_.PoolInUse(), pool);
  // The event went with the driver: another ready-to-boot would run freed code.
  ReadyToBoot();
}

TEST_F(RamDisks, TheDriverStaysWhileItsExplorerCannotGo) {
  // Finds the explorer by the form set it registered and returns the driver handle of that list. A
  // failed listing counts as no lists, so the same search can answer null once the driver is
  // unloaded.
  const auto explorer_handle = [] {
    EFI_HANDLE found = nullptr;
    for (const EFI_HII_HANDLE list : ListAllHiiHandles(EFI_HII_PACKAGE_FORMS).value_or(Vector<EFI_HII_HANDLE>())) {
      if (Must(RegisteredForms::Of(list)).Find(setup::explorer::FileExplorerFormsGuid) != nullptr)
        found = Must(DriverOfPackageList(list));
    }
    return found;
  };
  const EFI_HANDLE explorer = explorer_handle();
  ASSERT_NE(explorer, nullptr);
  void* held = nullptr;
  // With this protocol held the explorer cannot be taken down, and the unload has to fail. The
  // second unload shows that the driver can still go after the first was refused.
  ASSERT_OK(BootServices().OpenProtocol(explorer, &EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid, &held, ImageHandle(),
                                        explorer, EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE));
  EXPECT_NE(BootServices().UnloadImage(DriverImage()), EFI_SUCCESS);
  ASSERT_OK(BootServices().CloseProtocol(explorer, &EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid, ImageHandle(), explorer));
  EXPECT_OK(BootServices().UnloadImage(DriverImage()));
  EXPECT_EQ(explorer_handle(), nullptr);
}

TEST_F(RamDisks, ASecondCopyOfTheDriverDoesNotStart) {
  // The fixture's volume has already started the driver. The status of this second copy comes back
  // through Finish.
  machine_.Launch("RamDiskProvider");
  EXPECT_EQ(machine_.Finish(), EFI_ALREADY_STARTED);
}

// The page, as the user sees it.
class RamDiskPage : public RamDisks {
 protected:
  void Open() {
    // SendForm returns only when the user leaves the page, so it runs as a launched program while
    // the test goes on and plays the user.
    machine_.Launch([] {
      EFI_HII_HANDLE list = nullptr;
      for (const EFI_HII_HANDLE handle : Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
        if (Must(RegisteredForms::Of(handle)).Find(RamDiskFormsGuid) != nullptr) list = handle;
      }
      auto* browser = Must(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
      EXPECT_OK(browser->SendForm(browser, &list, 1, &RamDiskFormsGuid, 0, nullptr, nullptr));
    });
    ASSERT_TRUE(user_.Sees("Created RAM disk list:")) << user_.Screen();
  }

  // Leaves the size at its default, which gives 4096 bytes, and ends on the list page again, so
  // calls can follow one another.
  void CreateRaw() {
    user_.Choose("Create raw");
    ASSERT_TRUE(user_.Sees("Size (Hex):")) << user_.Screen();
    user_.Choose("Create & Exit");
    ASSERT_TRUE(user_.Sees("Created RAM disk list:")) << user_.Screen();
  }

  // The disks listed on the page, each as one line, although the page wraps their prompts beside the checkbox.
  std::vector<std::string> Listed() const {
    // The regex iterators point into this string, so it must be a named variable that outlives the
    // loop.
    const std::string screen = user_.Screen();
    // The \s+ parts also match the line breaks where the page wraps. The checkbox is matched in
    // either state and not captured, so a line reads the same whether its disk is checked or not.
    static const std::regex kLine(R"(RAM Disk (\d+):\s+\[.\]\s+\[(0x[0-9A-F]+),\s+(0x[0-9A-F]+)\])");
    std::vector<std::string> lines;
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), kLine); it != std::sregex_iterator(); ++it) {
      lines.push_back(std::format("RAM Disk {}: [{}, {}]", (*it)[1].str(), (*it)[2].str(), (*it)[3].str()));
    }
    return lines;
  }

  // Must give the same text as Listed: capital hexadecimal digits and the inclusive end, as in
  // "RAM Disk 0: [0x10000, 0x10FFF]".
  static std::string LineOf(size_t number, const SeenDisk& disk) {
    return std::format("RAM Disk {}: [0x{:X}, 0x{:X}]", number, disk.node.StartingAddr, disk.node.EndingAddr);
  }

  FormUser user_{machine_};
};

TEST_F(RamDiskPage, CreatesAZeroedDiskOfTheDefaultSize) {
  // The pool that the disk is made of held something before.
  for (int round = 0; round < 8; ++round) {
    // Blocks of the disk's size are filled with 0xEE and given back, so that the driver may get
    // one of them. Without this, zeros in the disk could come from memory that was never used.
    void* buffer = PoolAlloc(4096);
    MemoryFill(MutableBytesAt(buffer, 4096), 0xEE);
    PoolRelease(buffer);
  }
  Open();
  EXPECT_TRUE(Listed().empty()) << user_.Screen();
  CreateRaw();
  const auto disks = SeenDisks();
  ASSERT_EQ(disks.size(), 1U);
  EXPECT_EQ(disks[0].size(), 4096U);
  // The page uses the virtual disk type, unlike Register of the fixture, which passes kDiskType.
  EXPECT_EQ(disks[0].node.TypeGuid, EFI_VIRTUAL_DISK_GUID);
  EXPECT_EQ(disks[0].blocks->Media->BlockSize, 512U);
  const Bytes contents = BytesAt(PointerAt(disks[0].node.StartingAddr), 4096);
  EXPECT_TRUE(std::ranges::all_of(contents, [](uint8_t byte) { return byte == 0; }));
  EXPECT_EQ(Listed(), std::vector{LineOf(0, disks[0])}) << user_.Screen();
}

TEST_F(RamDiskPage, RemovesTheCheckedDisksAndNumbersTheRestAgain) {
  Open();
  for (int disk = 0; disk < 3; ++disk) CreateRaw();
  const auto disks = SeenDisks();
  ASSERT_EQ(Listed().size(), 3U) << user_.Screen();
  const std::vector<std::string> before = Listed();
  const size_t pool = machine_.PoolInUse();
  // Checking 0 and 2 leaves the middle disk, so the remaining one must change its number from 1 to
  // 0.
  user_.Choose("RAM Disk 0:");
  user_.Choose("RAM Disk 2:");
  user_.Choose("Remove selected RAM disk(s).");
  const auto left = SeenDisks();
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(Listed(), std::vector{LineOf(0, left[0])}) << user_.Screen();
  // "RAM Disk 1" has 10 characters, so both sides keep only ": [start, end]". The range must be
  // that of the old disk 1 although its number changed.
  EXPECT_EQ(before[1].substr(std::string_view("RAM Disk 1").size()), Listed()[0].substr(10));
  EXPECT_LT(machine_.PoolInUse(), pool);
}

class RamDiskFilePage : public RamDiskPage {
 protected:
  // The file is 3 * 512 = 1536 bytes, smaller than the page's default disk, so the size of the
  // disk shows that it came from the file.
  RamDiskFilePage() { machine_.AddDiskWith({{"disk.img", std::string(1536, 'd')}, {"other.txt", "x"}}); }

  // Stops with disk.img under the cursor but not chosen, so each test decides what comes next:
  // Enter, a failing disk or Escape.
  void ChooseFile() {
    user_.Choose("Create from file");
    user_.Choose("NO VOLUME LABEL");
    user_.MoveTo("disk.img");
  }
};

TEST_F(RamDiskFilePage, MakesADiskOfTheFileContents) {
  Open();
  ChooseFile();
  user_.Press(kEnter);
  ASSERT_TRUE(user_.Sees("Created RAM disk list:")) << user_.Screen();
  // The disk that holds the file has no RAM-disk node in its path, so SeenDisks does not count it.
  const auto disks = SeenDisks();
  ASSERT_EQ(disks.size(), 1U);
  EXPECT_EQ(disks[0].size(), 1536U);
  EXPECT_EQ(std::string_view(static_cast<const char*>(PointerAt(disks[0].node.StartingAddr)), 1536),
            std::string(1536, 'd'));
  EXPECT_EQ(Listed(), std::vector{LineOf(0, disks[0])}) << user_.Screen();
}

TEST_F(RamDiskFilePage, AFileThatCannotBeReadMakesNoDiskAndLeavesNothingBehind) {
  Open();
  ChooseFile();
  // Taken just before the file is chosen. Afterwards the use may be lower, but a buffer kept from
  // the failed read would lift it higher.
  const size_t pool = machine_.PoolInUse();
  // Switched on only now, because the explorer had to read the volume to show the file.
  machine_.Disk().failing = true;
  user_.Press(kEnter);
  ASSERT_TRUE(user_.Sees("File content read error!")) << user_.Screen();
  ASSERT_TRUE(user_.Sees("Press ENTER to continue ...")) << user_.Screen();
  // A key other than Enter must leave the message standing.
  user_.Press("x");
  EXPECT_TRUE(user_.Sees("File content read error!")) << user_.Screen();
  user_.Press(kEnter);
  EXPECT_FALSE(user_.Sees("File content read error!")) << user_.Screen();
  machine_.Disk().failing = false;
  EXPECT_TRUE(SeenDisks().empty());
  EXPECT_TRUE(Listed().empty());
  EXPECT_LE(machine_.PoolInUse(), pool);
}

TEST_F(RamDiskFilePage, LeavingTheExplorerMakesNothing) {
  Open();
  ChooseFile();
  user_.Press(kEscape);
  EXPECT_TRUE(user_.Sees("Created RAM disk list:")) << user_.Screen();
  // Leaving is not an error, so there must be no message to confirm.
  EXPECT_FALSE(user_.Sees("Press ENTER")) << user_.Screen();
  EXPECT_TRUE(SeenDisks().empty());
}

}  // namespace
}  // namespace lumvo::tests
