// The order of modules, volumes that appear later, encapsulated sections, and loading images.
#include "tests/hosted/pei/core/pei_boot.h"
#include "tests/support/sample_image.h"
#include "uefi/ppi/dxe_ipl.h"
#include "uefi/ppi/firmware_volume.h"
#include "uefi/ppi/firmware_volume_info.h"
#include "uefi/ppi/load_file.h"
#include "uefi/ppi/section_extraction.h"
#include "uefi/ppi/security.h"

namespace lumvo::tests {
namespace {

constexpr EFI_GUID kLate{0x1A7E}, kNever{0xDEAD};
constexpr EFI_FV_FILETYPE kPeim = EFI_FV_FILETYPE_PEIM;

struct PeiDispatch : PeiBoot {
  static Blob VolumeOf(const Blob& file, EFI_FV_FILETYPE type = kPeim, const EFI_GUID& name = {}) {
    VolumeBuilder inner({0x1234});
    inner.AddFile(name, type, file);
    return inner.Finish();
  }

  static Blob Nested(const Blob& inner) { return MakeSection(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, inner); }

  static EFI_PEI_FILE_HANDLE File(const EFI_GUID& name) {
    const auto* ppi =
        static_cast<const EFI_PEI_FIRMWARE_VOLUME_PPI*>(Must(CallLocatePpi(EFI_FIRMWARE_FILE_SYSTEM2_GUID))->Ppi);
    EFI_PEI_FV_HANDLE any_volume = nullptr;
    EFI_PEI_FILE_HANDLE file = nullptr;
    EXPECT_OK(ppi->FindFileByName(ppi, &name, &any_volume, &file));
    return file;
  }

  // Through the core's own PPI. Checks that the image is right for where it is, and says whether it was copied.
  Result<bool> LoadCopies(const EFI_GUID& name) {
    const auto* ppi = CallLocatePpi<EFI_PEI_LOAD_FILE_PPI>();
    uint64_t address = 0, size = 0, entry = 0;
    uint32_t authentication = 0;
    TRY(ppi->LoadFile(ppi, File(name), &address, &size, &entry, &authentication));
    EXPECT_EQ(Load<uint64_t>(BytesAt(PointerAt(entry), 8)), entry - offsetof(SampleImage, body) + 1);
    return IsPermanent(PointerAt(address));
  }
};

TEST_F(PeiDispatch, AprioriFilesComeFirstAndDependenciesDecideTheRest) {
  const EFI_GUID kNames[] = {{4}, {99}, {3}, {4}};
  const Blob beyond_the_list =
      MakeSection(EFI_SECTION_VERSION, JoinSections({Blob(12), ToVector(BytesOf(EFI_GUID{5}))}));
  volume.AddFile(PEI_APRIORI_FILE_NAME_GUID, EFI_FV_FILETYPE_FREEFORM,
                 JoinSections({MakeSection(EFI_SECTION_RAW, BytesOf(kNames)), beyond_the_list}));
  volume.AddFile({1}, kPeim, JoinSections({Needs(kLate), Code("waits")}));
  volume.AddFile({2}, EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER, Code("installs", [] { Install(kLate); }));
  volume.AddFile({3}, kPeim, JoinSections({Needs(kNever), Code("second")}));
  volume.AddFile({4}, kPeim, Code("first"));
  volume.AddFile({5}, kPeim, JoinSections({Needs(kNever), Code("never")}));
  volume.AddFile({6}, EFI_FV_FILETYPE_DRIVER, Code("not of this phase"));
  volume.AddFile({7}, kPeim, MakeSection(EFI_SECTION_PE32, BytesOf("no image")));
  static constexpr EFI_DXE_IPL_PPI kLoader{[](auto, auto, void* hobs) {
    running->log.push_back(hobs == CallGetHobList() ? "loader" : "loader without HOBs");
    return EFI_SUCCESS;
  }};
  reset_ppis.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, &kLoader.kGuid, &kLoader});
  Boot();
  EXPECT_EQ(log, (Log{"first", "second", "installs", "waits", "loader"}));
}

TEST_F(PeiDispatch, AModuleThatAsksRunsAgainFromPermanentMemory) {
  const auto shadow = [&] {
    EXPECT_STATUS(Services().RegisterForShadow(File({0xC02E})), EFI_NOT_FOUND);
    if (Services().RegisterForShadow(entered_file) == EFI_ALREADY_STARTED) log.back() += " again";
  };
  AddModule("early", shadow);
  AddModule("memory", [&] { InstallMemory(); });
  AddModule("late", shadow);
  Boot();
  EXPECT_EQ(log, (Log{"early", "memory", "early again", "late", "late again"}));
  EXPECT_EQ(core_loads, 1u);
}

TEST_F(PeiDispatch, OnResumeEverythingStaysInPlace) {
  volume.AddFile({1}, kPeim,
                 JoinSections({Needs(kNever), MakeSection(EFI_SECTION_PE32, BytesOf(SampleImage::Make()))}));
  AddModule("early", [&] {
    EXPECT_OK(Services().RegisterForShadow(entered_file));
    EXPECT_OK(CallPei(&EFI_PEI_SERVICES::SetBootMode, BOOT_ON_S3_RESUME));
    InstallMemory();
  });
  RunAsModule([&] { EXPECT_FALSE(Must(LoadCopies({1}))); });
  EXPECT_EQ(log, Log{"early"});
  EXPECT_EQ(core_loads, 0u);
}

TEST_F(PeiDispatch, ImagesRunInPlaceUntilThereIsMemory) {
  SampleImage foreign = SampleImage::Make();
  foreign.file.Machine = EFI_IMAGE_MACHINE_AARCH64;
  SampleImage narrow = SampleImage::Make();
  narrow.file.Machine = EFI_IMAGE_MACHINE_IA32;
  const Blob refused = MakeSection(EFI_SECTION_PE32, BytesOf(foreign));
  volume.AddFile({1}, EFI_FV_FILETYPE_DRIVER,
                 JoinSections({refused, MakeSection(EFI_SECTION_TE, SampleImage::Make().ToTe())}));
  volume.AddFile({2}, EFI_FV_FILETYPE_DRIVER, MakeSection(EFI_SECTION_PE32, BytesOf(SampleImage::Make(64))));
  volume.AddFile({3}, EFI_FV_FILETYPE_DRIVER, refused);
  volume.AddFile({4}, kPeim, MakeSection(EFI_SECTION_PE32, BytesOf(narrow)));  // Entering it would crash.
  AddModule("", [&] {
    EXPECT_FALSE(Must(LoadCopies({1})));
    EXPECT_STATUS(LoadCopies({2}), EFI_BUFFER_TOO_SMALL);
    InstallMemory();
  });
  RunAsModule([&] {
    for (const uint32_t name : {1, 2, 4}) EXPECT_TRUE(Must(LoadCopies({name}))) << name;
    EXPECT_STATUS(LoadCopies({3}), EFI_UNSUPPORTED);
  });
}

TEST_F(PeiDispatch, NestedVolumesAreAlignedDispatchedAndDescribedOnce) {
  Blob deep = VolumeOf(Code("deepest"));
  Store<uint32_t>(deep, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes), EFI_FVB2_ERASE_POLARITY | 16 << 16);
  for (uint32_t level = 1; level <= 8; ++level)
    deep = VolumeOf(Nested(deep), EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, {level});
  Blob cut = VolumeOf(Code("cut"));
  cut.pop_back();
  AddModule("", [&] { InstallMemory(); });
  volume.AddFile({20}, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE,
                 JoinSections({Nested(deep), Nested(VolumeOf(Code("second")))}));
  volume.AddFile({21}, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Nested(cut));
  AddModule("outer");
  static constexpr EFI_DXE_IPL_PPI kLoader{[](auto, auto, void* hobs) {
    std::map<uint32_t, size_t> volumes_in_file;
    for (const auto& hob : Hobs<EFI_HOB_FIRMWARE_VOLUME2>(hobs)) {
      ++volumes_in_file[hob.FileName.Data1];
      EXPECT_TRUE(Must(FirmwareVolume::At(PointerAt(hob.BaseAddress))).IsVolumeAligned());
      EXPECT_EQ(hob.FvName.Data1, hob.FileName.Data1 == 20 ? 0xB007u : 0x1234u);
    }
    EXPECT_EQ(volumes_in_file,
              (decltype(volumes_in_file){{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {20, 2}}));
    running->log.push_back("loader");
    return EFI_SUCCESS;
  }};
  AddModule("", [] { Install(kLoader.kGuid, &kLoader); });
  Boot();
  EXPECT_EQ(log, (Log{"outer", "second", "deepest", "loader"}));
}

TEST_F(PeiDispatch, VolumesWaitForThePpiOfTheirFormat) {
  constexpr EFI_GUID kOneFormat{0xF1}, kOtherFormat{0xF2};
  const Blob one = VolumeOf(Code("one")), other = VolumeOf(Code("other"));
  const auto install_format = [](const EFI_GUID& format) {
    Install(format, Must(CallLocatePpi(EFI_FIRMWARE_FILE_SYSTEM2_GUID))->Ppi);
  };
  AddModule("", [&] { Announce(one, kOneFormat), Announce(other, kOtherFormat), install_format(kOneFormat); });
  AddModule("", [&] { InstallMemory(); });
  AddModule("formats", [&] { install_format(kOtherFormat); });
  Boot();
  EXPECT_EQ(log, (Log{"formats", "one", "other"}));
}

TEST_F(PeiDispatch, AnnouncingAVolumeAgainOnlySetsItsAuthentication) {
  using Info = EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI;
  const Blob inner = VolumeOf(Code("refused"), kPeim, {1});
  RunAsModule([&] {
    Announce(inner);
    const uint32_t status = EFI_AUTH_STATUS_IMAGE_SIGNED | EFI_AUTH_STATUS_TEST_FAILED;
    Install(Info::kGuid, Must(NewInPool<Info>(*CallLocatePpi<EFI_PEI_FIRMWARE_VOLUME_INFO_PPI>(), status)));
    EFI_PEI_FV_HANDLE third = nullptr;
    EXPECT_STATUS(CallPei(&EFI_PEI_SERVICES::FfsFindNextVolume, 2, &third), EFI_NOT_FOUND);
    EFI_FV_FILE_INFO2 info;
    ASSERT_OK(Services().FfsGetFileInfo2(File({1}), &info));
    EXPECT_EQ(info.AuthenticationStatus, status);
  });
  EXPECT_EQ(log, Log{});
}

TEST_F(PeiDispatch, TheFirstSecurityPpiDecidesOnceItsModuleHasReturned) {
  static constexpr EFI_PEI_SECURITY2_PPI kDefersUnsigned{[](auto, auto, uint32_t status, auto, auto, BOOLEAN* defer) {
    *defer = status == 0;
    return EFI_SUCCESS;
  }};
  static constexpr EFI_PEI_SECURITY2_PPI kRefusesAll{[](auto...) { return EFI_SECURITY_VIOLATION; }};
  volume.AddFile({}, kPeim, MakeGuidedSection(kNever, EFI_GUIDED_SECTION_AUTH_STATUS_VALID, Code("untested")));
  AddModule("policy", [] { Install(kRefusesAll.kGuid, &kDefersUnsigned), Install(kRefusesAll.kGuid, &kRefusesAll); });
  AddModule("unsigned");
  Boot();
  EXPECT_EQ(log, (Log{"policy", "untested"}));
}

// The "decoded" sections stand behind the header, and are copied to the pool.
template <size_t kHeaderSize>
EFI_STATUS Decode(const void* section, void** output, size_t* size) {
  const Bytes inside = FirmwareSection::At(section)->data.subspan(kHeaderSize);
  *size = inside.size();
  *output = CallAllocatePool(inside.size());
  MemoryMove(MutableBytesAt(*output, *size), inside);
  return EFI_SUCCESS;
}

TEST_F(PeiDispatch, EncapsulationsAreOpenedOnceAndOnlyByRecordedPpis) {
  constexpr EFI_GUID kRecorded{0xE1}, kUnrecorded{0xE2};
  static constexpr EFI_PEI_DECOMPRESS_PPI kDecompress{[](auto, const void* section, void** output, size_t* size) {
    running->log.push_back("decompress");
    return Decode<sizeof(EFI_COMPRESSION_SECTION)>(section, output, size);
  }};
  static constexpr EFI_PEI_GUIDED_SECTION_EXTRACTION_PPI kExtract{
      [](auto, const void* section, void** output, size_t* size, uint32_t*) {
        running->log.push_back("extract");
        return Decode<sizeof(EFI_GUID_DEFINED_SECTION)>(section, output, size);
      }};
  Blob compressed;
  tools::Append(compressed, EFI_COMPRESSION_SECTION{},
                Code("compressed", [&] { Ignore(Services().RegisterForShadow(entered_file)); }));
  AddModule("", [&] {
    Install(kDecompress.kGuid, &kDecompress), Install(kRecorded, &kExtract), Install(kUnrecorded, &kExtract);
    AddGuidHobCopy(kRecorded, BytesOf(kRecorded));
  });
  volume.AddFile({}, kPeim, MakeSection(EFI_SECTION_COMPRESSION, compressed));
  volume.AddFile({}, kPeim, MakeGuidedSection(kUnrecorded, EFI_GUIDED_SECTION_PROCESSING_REQUIRED, Code("unrecorded")));
  volume.AddFile({}, kPeim, MakeGuidedSection(kRecorded, EFI_GUIDED_SECTION_PROCESSING_REQUIRED, Code("guided")));
  AddModule("", [&] { InstallMemory(); });
  Boot();
  EXPECT_EQ(log, (Log{"decompress", "compressed", "extract", "guided", "compressed"}));
}

}  // namespace
}  // namespace lumvo::tests
