// The fw_cfg device, and the host's files and flash as bring-up reads them.
#include "base/memory/byte_writer.h"
#include "pei/platform/host_memory.h"
#include "pei/platform/variable_store.h"
#include "tests/hosted/pei/platform/guest.h"
#include "tests/support/pei/bouncing_remap.h"
#include "uefi/lumvo/variable_store.h"

namespace lumvo::tests {
namespace {

using namespace std::string_view_literals;

// The parameter says whether the device offers DMA. Both runs must give the same answers, so no
// test body asks which one it is in.
class FwCfgAccess : public testing::TestWithParam<bool> {
 protected:
  FwCfgAccess() { qemu.fw_cfg.offers_dma = GetParam(); }
  // Guards against a run that silently takes the other path: with DMA offered at least one
  // transfer must have happened, and without it none.
  void TearDown() override { EXPECT_EQ(qemu.fw_cfg.dma_transfers != 0, GetParam()); }
  static FwCfg Device() { return FwCfg(FwCfg::Probe()); }

  FakeQemu qemu;
};
INSTANTIATE_TEST_SUITE_P(ByPortAndByDma, FwCfgAccess, testing::Bool());

TEST_P(FwCfgAccess, ReadsBooleans) {
  // One line ending and one NUL after it are tolerated, a second line ending is not:
  // "disabled\r\n\0" passes with 11 characters, "1\n\n" fails. The sv suffix keeps the NUL, which
  // would otherwise end the text.
  const std::pair<AsciiText, Result<bool>> cases[] = {{"Yes\n", true},
                                                      {"DISABLED\r\n", false},
                                                      {"0\0"sv, false},
                                                      {"on", EFI_PROTOCOL_ERROR},
                                                      {"", EFI_PROTOCOL_ERROR},
                                                      {"1\n\n", EFI_PROTOCOL_ERROR},
                                                      {"disabled\r\n\0"sv, false},
                                                      {"enabled\r\n\r\n", EFI_PROTOCOL_ERROR},
                                                      {"twelve bytes", EFI_PROTOCOL_ERROR}};
  for (const auto& [text, expected] : cases) {
    qemu.fw_cfg.SetText("opt/switch", text);
    const Result<bool> answer = Device().ReadBoolean("opt/switch");
    EXPECT_EQ(answer.Status(), expected.Status()) << text;
    EXPECT_EQ(answer.value_or(false), expected.value_or(false)) << text;
  }
  // Names are compared with case and at full length. A default-constructed device stands for no
  // fw_cfg at all and gives a different error from a missing file.
  EXPECT_STATUS(Device().ReadBoolean("opt/Switch"), EFI_NOT_FOUND);
  EXPECT_STATUS(Device().ReadBoolean("opt/swit"), EFI_NOT_FOUND);
  EXPECT_STATUS(FwCfg().ReadBoolean("opt/switch"), EFI_UNSUPPORTED);
}

// The directory is read in pieces; a file must be found in any of them, and only a whole name matches.
TEST_P(FwCfgAccess, FindsFilesAnywhereInALongDirectory) {
  for (int index = 0; index < 40; ++index) qemu.fw_cfg.SetText("etc/file-" + std::to_string(index), "");
  qemu.fw_cfg.SetText("etc/last", "the end");
  char buffer[16];
  // The name "etc/file-" tried below is a prefix of all forty names, and "etc/file-40" is one past
  // the last, so neither may match.
  for (const int index : {0, 15, 16, 17, 31, 32, 39}) {
    const std::string name = "etc/file-" + std::to_string(index);
    EXPECT_TRUE(Device().Find(name)) << name;
  }
  EXPECT_EQ(Device().ReadTextFile("etc/last", buffer).value_or(""), "the end");
  EXPECT_STATUS(Device().Find("etc/file-40"), EFI_NOT_FOUND);
  EXPECT_STATUS(Device().Find("etc/file-"), EFI_NOT_FOUND);
}

TEST_P(FwCfgAccess, FindsTheEndOfTheHostBridgesWindows) {
  using Words = std::vector<uint64_t>;
  // Builds a type word, a payload length in bytes, then the payload. Two windows sit at its end as
  // base and size: 64 + 32 ends at 96 GiB, 128 + 1 at 129 GiB. A smaller word count cuts the
  // record short, and the length word shrinks with it.
  const auto bridge = [](uint64_t version, uint64_t flags, size_t words = 15) {
    Words record{1, words * 8, version, 0, flags, 0, 0, 0, 0, 0, 0, 64 * kGiB, 32 * kGiB, 128 * kGiB, kGiB, 0, 0};
    record.resize(2 + words);
    return record;
  };
  // A record of another type with 100 payload words, hence 800 bytes. The reader has to step over
  // it to reach the bridge behind it.
  Words long_other_record(2 + 100);
  long_other_record[1] = 800;
  // The second window counts when flag 4 is set, and the highest end wins. Twelve words stop
  // before that window's size, so the end stays at 96 GiB; ten lack the first window's size too,
  // so nothing is found. A length near UINT64_MAX would wrap if added to an offset, yet the end
  // already found is kept. An unknown version or an empty payload fails the whole call, even
  // beside a good record.
  const struct {
    Words first, second;
    Result<uint64_t> end;
  } cases[] = {{long_other_record, bridge(0, 0), 96 * kGiB},
               {bridge(0, 4), bridge(0, 0), 129 * kGiB},
               {bridge(0, 0), bridge(0, 4, 12), 96 * kGiB},
               {bridge(0, 0), {2, UINT64_MAX - 8}, 96 * kGiB},
               {bridge(0, 0, 10), {}, EFI_NOT_FOUND},
               {bridge(0, 0), bridge(1, 0), EFI_INCOMPATIBLE_VERSION},
               {bridge(0, 0, 0), bridge(0, 0), EFI_INVALID_PARAMETER}};
  for (const auto& row : cases) {
    qemu.fw_cfg.SetFile("etc/hardware-info", row.first, row.second);
    const Result<uint64_t> end = pei::platform::ReadHardwareInfo(Device());
    EXPECT_EQ(end.Status(), row.end.Status()) << &row - cases;
    EXPECT_EQ(end.value_or(0), row.end.value_or(0)) << &row - cases;
  }
}

TEST_P(FwCfgAccess, SizesLowMemory) {
  qemu.cmos[0x35] = 0x7F;
  // Neither entry may change the answer: the first starts far above the end of low memory, and the
  // second would wrap past zero when its length is added. CMOS claims 2 GiB here, so 512 MiB also
  // shows that the e820 file is preferred.
  qemu.AddE820Entry(3 * kGiB, kGiB, 1);
  qemu.AddE820Entry(UINT64_MAX, kGiB, 1);
  EXPECT_EQ(pei::platform::ReadLowMemorySize(Device()), 512 * kMiB);
  // One stray byte leaves the file with a partial entry, so the size comes from CMOS: 0x7F00 units
  // of 64 KiB plus 16 MiB make 2 GiB.
  qemu.fw_cfg.files["etc/e820"].push_back(0);
  EXPECT_EQ(pei::platform::ReadLowMemorySize(Device()), 2 * kGiB);
}

// RAM that the host lists beyond a gap, or over the devices and the flash, is not taken for RAM.
TEST_P(FwCfgAccess, TakesOnlyLowMemoryThatCanBeThere) {
  struct Entry {
    uint64_t base, length;
    uint32_t type;
  };
  // Touching or overlapping entries join, and a gap of 1 MiB is enough to stop the count. In the
  // fifth row the second entry ends at 0xF0000000 and is cut to 0xE0000000. The last row lists no
  // RAM, so CMOS answers, and its value, past 4 GiB, is cut at the same limit.
  const struct {
    std::vector<Entry> entries;
    uint64_t size;
  } cases[] = {{{{0, kGiB, 1}, {kGiB, kGiB, 1}}, 2 * kGiB},
               {{{0, kGiB, 1}, {kGiB + kMiB, kGiB, 1}}, kGiB},
               {{{0, kGiB, 1}, {3 * kGiB, 512 * kMiB, 1}}, kGiB},
               {{{0, 0xFFFFF000, 1}}, 0xE0000000},
               {{{0, 2 * kGiB, 1}, {kGiB, 0xB0000000, 1}}, 0xE0000000},
               {{{0, 512 * kMiB, 2}}, 0xE0000000}};
  qemu.cmos[0x34] = 0xFF;
  qemu.cmos[0x35] = 0xFF;
  for (const auto& row : cases) {
    // AddE820Entry appends, so the entries of the previous row have to go first.
    qemu.fw_cfg.files.erase("etc/e820");
    for (const Entry& entry : row.entries) qemu.AddE820Entry(entry.base, entry.length, entry.type);
    EXPECT_EQ(pei::platform::ReadLowMemorySize(Device()), row.size) << &row - cases;
  }
}

TEST(FwCfgDma, FailsWithAZeroedBuffer) {
  FakeQemu qemu;
  const FwCfg device(FwCfg::Probe());
  device.Select(0);
  // Set after the probe and the selection, so that the failure hits the read alone. The value
  // starts as 1 to tell a zeroed buffer from an untouched one.
  qemu.fw_cfg.dma_fails = true;
  uint32_t value = 1;
  EXPECT_STATUS(device.Read(MutableBytesOf(value)), EFI_DEVICE_ERROR);
  EXPECT_EQ(value, 0U);
}

TEST(FwCfgDma, GoesThroughSharedMemoryInAConfidentialGuest) {
  FakeQemu qemu;
  BouncingRemap remap;
  const FwCfg device(FwCfg::Probe(), &remap);
  device.Select(0);
  EXPECT_EQ(Must(device.Read<uint32_t>()), "QEMU"_signature);
  // The signature left in the bounce buffer shows that the device wrote there and not straight
  // into the caller's variable.
  EXPECT_EQ(remap.bounce, "QEMU"_signature);
  EXPECT_THROW(Ignore(device.Read<uint64_t>()), MachineStopped) << "the mapping is too short";
  // The count is back at zero even though the second read was cut off by an exception.
  EXPECT_EQ(remap.held, 0);
}

TEST(VariableFlash, IsCopiedOnlyWhenItIsSound) {
  // The store begins after 0x48 bytes of volume header. Its own header takes 28 bytes, a variable
  // header 60, and the name and data 4 + 1, which puts the first padding byte at 0xA5.
  constexpr size_t kStore = 0x48, kVariable = kStore + 28, kPadding = kVariable + 60 + 5;
  // Only the first entry is harmless, as it lies just past the 0xE000 bytes that are copied. The
  // others hit the volume header, the store's size and state, the variable's state, the top byte
  // of its data size, the padding after it, and the last byte of the free space.
  const std::pair<size_t, uint8_t> damages[] = {{0xE000, 0},
                                                {3, 1},
                                                {0x22, 1},
                                                {0x40, 1},
                                                {kStore + 0x12, 2},
                                                {kStore + 0x15, 0},
                                                {kVariable + 2, 0xFF},
                                                {kVariable + 0x2B, 0xFF},
                                                {kPadding, 0},
                                                {0xDFFF, 0}};
  for (const auto& damage : damages) {
    Guest guest;
    guest.core.SkipBringUp();
    const MutableBytes flash = BytesIn(kVariableFlashArea);
    MemoryFill(flash, 0xFF);
    EFI_FIRMWARE_VOLUME_HEADER header{
        {}, kVariableVolumeGuid, flash.size(), EFI_FVH_SIGNATURE, 0x4FEFF, kStore, 0, 0, 0, 2};
    // Subtracting the words from a checksum that starts at zero makes the header add up to zero
    // modulo 65536. Load takes a copy, so changing the checksum does not disturb the loop.
    for (const uint16_t word : Load<std::array<uint16_t, sizeof(header) / 2>>(BytesOf(header))) header.Checksum -= word;
    // The empty GUID serves as sixteen zero bytes that fill the gap between the 56-byte header and
    // 0x48. Being zero, they leave the checksum valid for the full header length.
    ByteWriter(flash)
        .Write(header)
        .Write(EFI_GUID{})
        .Write(VariableStoreHeader{VariableStoreHeader::kGuid, 0xE000 - kStore, 0x5A, 0xFE, {}})
        .Write(
            StoredVariableHeader{.StartId = 0x55AA, .State = StoredVariableState::kAdded, .NameSize = 4, .DataSize = 1})
        .Write("A\0\0\0!"sv);
    flash[damage.first] = damage.second;

    pei::platform::CopyVariableStore();
    // Compared with the flash after the damage, so a copy of a damaged store would count as copied
    // and fail the test.
    const bool copied =
        BytesEqual(BytesAt(PointerAt(pei::LoadPcd(kPcdVariableStoreCopy)), 0xE000), flash.first(0xE000));
    EXPECT_EQ(copied, &damage == damages) << damage.first;
  }
}

}  // namespace
}  // namespace lumvo::tests
