// Loading and relocating images.
#include "base/formats/pe_image.h"

#include "tests/support/check.h"
#include "tests/support/sample_image.h"

namespace lumvo::tests {
namespace {

constexpr uint32_t kTail = 16;
constexpr uint64_t kAdjustment = 0x1'0002'0004;

struct Loader {
  Result<LoadedPeImage> Load(Bytes file, std::span<uint64_t> fixups = {}) {
    const PeImage image = TRY(ReadImageInfo(file));
    memory.assign(image.image_size, 0xCC);
    LoadedPeImage loaded = TRY(LoadImageSections(image, memory));
    TRY(RelocatePeImage(loaded, image.linked_address + kAdjustment, fixups));
    return loaded;
  }

  std::vector<uint8_t> memory;
};

SampleImage::Body BodyOf(const LoadedPeImage& loaded) {
  return Load<SampleImage::Body>(loaded.memory, loaded.entry_offset);
}

TEST(PeImage, BothFormsAreLaidOutAndRelocated) {
  const SampleImage sample = SampleImage::Make(kTail);
  for (const auto& file : {ToVector(BytesOf(sample)), sample.ToTe()}) {
    Loader loader;
    const LoadedPeImage loaded = Must(loader.Load(file));
    const auto body = BodyOf(loaded);
    EXPECT_EQ(body.pointer, 0x1'4002'0005u);
    EXPECT_EQ(body.short_pointer, 0x4002'0006u);
    EXPECT_EQ(body.high_half, 0x4002);
    EXPECT_EQ(body.low_half, 7);
    EXPECT_EQ(ToVector(loaded.memory.last(kTail)), std::vector<uint8_t>(kTail));
    EXPECT_EQ(loaded.debug_name, "a.pdb");
    EXPECT_EQ(Must(ReadImageHeaders(loaded.memory)).linked_address,
              Must(ReadImageInfo(file)).linked_address + kAdjustment);
  }
}

TEST(PeImage, TheHiiResourceIsFoundByItsName) {
  SampleImage sample = SampleImage::Make();
  Loader loader;
  EXPECT_EQ(ToVector(Must(loader.Load(BytesOf(sample))).hii_resource), ToVector(BytesOf("package")));
  sample.body.resources.name[3] = u'X';
  EXPECT_TRUE(Must(loader.Load(BytesOf(sample))).hii_resource.empty());
}

TEST(PeImage, ADebugRecordOutsideTheSectionsIsLoadedBehindThem) {
  SampleImage sample = SampleImage::Make();
  sample.body.debug.RVA = 0;
  Loader loader;
  const LoadedPeImage loaded = Must(loader.Load(BytesOf(sample)));
  EXPECT_EQ(loaded.memory.size(), sizeof(sample) + sizeof(sample.body.code_view));
  EXPECT_EQ(loaded.debug_name, "a.pdb");
}

TEST(PeImage, ARunningImageKeepsTheFieldsThatItChanged) {
  Loader loader;
  std::vector<uint64_t> fixups(4);
  const LoadedPeImage loaded = Must(loader.Load(BytesOf(SampleImage::Make()), fixups));
  const auto before = BodyOf(loaded);
  Store<uint32_t>(loaded.memory, offsetof(SampleImage, body.short_pointer), 77);
  ASSERT_OK(RelocateRunningImage(loaded, loaded.linked_address + 0xFFFF'8000'0000'0000, fixups));
  EXPECT_EQ(BodyOf(loaded).pointer, before.pointer + 0xFFFF'8000'0000'0000);
  ASSERT_OK(RelocateRunningImage(loaded, loaded.linked_address + 0x1000, fixups));
  EXPECT_EQ(BodyOf(loaded).short_pointer, 77u);
}

TEST(PeImage, EachFaultGivesItsStatus) {
  using Image = SampleImage;
  const struct {
    const char* fault;
    void (*spoil)(Image&);
    EFI_STATUS status;
  } kCases[] = {
      {"header past the file", [](Image& i) { i.dos.e_lfanew = UINT32_MAX; }, EFI_UNSUPPORTED},
      {"unknown magic", [](Image& i) { i.optional.Magic = 0x107; }, EFI_UNSUPPORTED},
      {"unknown machine", [](Image& i) { i.file.Machine = EFI_IMAGE_MACHINE_IA64; }, EFI_UNSUPPORTED},
      {"directory count", [](Image& i) { i.optional.NumberOfRvaAndSizes = 15; }, EFI_UNSUPPORTED},
      {"sections past the headers", [](Image& i) { i.file.NumberOfSections = 2; }, EFI_UNSUPPORTED},
      {"headers fill the image", [](Image& i) { i.optional.SizeOfImage = i.optional.SizeOfHeaders; }, EFI_UNSUPPORTED},
      {"data in the headers", [](Image& i) { i.section.PointerToRawData = 8; }, EFI_UNSUPPORTED},
      {"data past the file", [](Image& i) { ++i.section.SizeOfRawData; }, EFI_UNSUPPORTED},
      {"signature past the file", [](Image& i) { i.directories[4] = {UINT32_MAX, 2}; }, EFI_UNSUPPORTED},
      {"section past the image", [](Image& i) { ++i.section.VirtualSize; }, EFI_LOAD_ERROR},
      {"entry past the image", [](Image& i) { i.optional.AddressOfEntryPoint = sizeof(i); }, EFI_LOAD_ERROR},
      {"debug record past the image", [](Image& i) { i.body.debug.RVA = sizeof(i) - 1; }, EFI_LOAD_ERROR},
      {"short debug record", [](Image& i) { i.body.debug.SizeOfData = 0x17; }, EFI_UNSUPPORTED},
      {"stripped and elsewhere", [](Image& i) { i.file.Characteristics = 1; }, EFI_INVALID_PARAMETER},
      {"stripped runtime driver", [](Image& i) { i.file.Characteristics = 1, i.optional.Subsystem = 12; },
       EFI_LOAD_ERROR},
      {"misaligned destination", [](Image& i) { i.optional.SectionAlignment = 1u << 31; }, EFI_INVALID_PARAMETER},
      {"empty block", [](Image& i) { i.body.block.SizeOfBlock = 0; }, EFI_LOAD_ERROR},
      {"block past the directory", [](Image& i) { i.body.block.SizeOfBlock += 2; }, EFI_LOAD_ERROR},
      {"field over the end", [](Image& i) { i.body.relocations[0] = 0xA000 + sizeof(i.body) - 7; }, EFI_LOAD_ERROR},
      {"relocation type 4", [](Image& i) { i.body.relocations[0] = 0x4000; }, EFI_UNSUPPORTED},
  };
  for (const auto& [fault, spoil, status] : kCases) {
    Image image = Image::Make();
    spoil(image);
    EXPECT_STATUS(Loader().Load(BytesOf(image)), status) << fault;
  }
}

}  // namespace
}  // namespace lumvo::tests
