// The walks over files, sections and HOBs, and dependency expressions.
#include "base/formats/dependency.h"
#include "base/formats/hob_list.h"
#include "tests/support/check.h"
#include "tools/flash/volume_builder.h"
#include "uefi/pi/dependency.h"

// These tests write a GUID as its first field alone.
#pragma clang diagnostic ignored "-Wmissing-field-initializers"

namespace lumvo::tests {
namespace {

using namespace tools::flash;

// Three files, named 1 to 3; a test may spoil the second.
struct ThreeFiles {
  explicit ThreeFiles(EFI_FFS_FILE_ATTRIBUTES attributes = 0, const EFI_GUID& format = EFI_FIRMWARE_FILE_SYSTEM2_GUID) {
    VolumeBuilder builder({9}, format);
    builder.AddFile({1}, EFI_FV_FILETYPE_RAW, BytesOf("one"));
    offset = builder.AddFile({2}, EFI_FV_FILETYPE_RAW, BytesOf("two"), attributes);
    builder.AddFile({3}, EFI_FV_FILETYPE_RAW, BytesOf("three"));
    bytes = builder.Finish();
  }

  EFI_FFS_FILE_HEADER& Second() { return *reinterpret_cast<EFI_FFS_FILE_HEADER*>(&bytes[offset]); }

  // With a header checksum that still holds.
  void Resize(uint32_t size) {
    Second().IntegrityCheck.Header += ByteSum(BytesOf(uint32_t{Second().Size})) - ByteSum(BytesOf(size));
    Second().Size = size;
  }

  std::string Seen() const {
    const FirmwareVolume volume = Must(FirmwareVolume::Parse(bytes));
    std::string names;
    for (auto file = volume.FirstFile(); file; file = volume.FileAfter(*file))
      names += std::to_string(file->name.Data1);
    return names;
  }

  Blob bytes;
  size_t offset;
};

TEST(FirmwareVolume, ADamagedFileHidesThoseAfterIt) {
  const struct {
    const char* what;
    EFI_FFS_FILE_ATTRIBUTES attributes;
    void (*change)(ThreeFiles&);
    const char* seen;
  } kCases[] = {
      {"whole", FFS_ATTRIB_CHECKSUM, [](ThreeFiles&) {}, "123"},
      {"marked for update", 0, [](ThreeFiles& v) { v.Second().State ^= EFI_FILE_MARKED_FOR_UPDATE; }, "123"},
      {"deleted", 0, [](ThreeFiles& v) { v.Second().State ^= EFI_FILE_DELETED; }, "13"},
      {"large", FFS_ATTRIB_LARGE_FILE, [](ThreeFiles&) {}, "13"},
      {"data not yet valid", 0, [](ThreeFiles& v) { v.Second().State ^= EFI_FILE_DATA_VALID; }, "1"},
      {"header checksum", 0, [](ThreeFiles& v) { ++v.Second().Type; }, "1"},
      {"fixed checksum", 0, [](ThreeFiles& v) { ++v.Second().IntegrityCheck.File; }, "1"},
      {"data checksum", FFS_ATTRIB_CHECKSUM, [](ThreeFiles& v) { ++v.bytes[v.offset + 25]; }, "1"},
      {"size 0", 0, [](ThreeFiles& v) { v.Resize(0); }, "1"},
      {"size past the volume", 0, [](ThreeFiles& v) { v.Resize(65); }, "1"},
      {"size up to its end", 0, [](ThreeFiles& v) { v.Resize(64); }, "12"},
      {"deleted with size 0", 0, [](ThreeFiles& v) { v.Resize(0), v.Second().State ^= EFI_FILE_DELETED; }, "1"},
  };
  for (const auto& [what, attributes, change, seen] : kCases) {
    ThreeFiles volume(attributes);
    change(volume);
    EXPECT_EQ(volume.Seen(), seen) << what;
  }
  EXPECT_EQ(ThreeFiles(FFS_ATTRIB_LARGE_FILE, EFI_FIRMWARE_FILE_SYSTEM3_GUID).Seen(), "123");
}

TEST(FirmwareVolume, ReportsNamesAndAttributes) {
  const ThreeFiles files(FFS_ATTRIB_FIXED | FFS_ATTRIB_DATA_ALIGNMENT_2 | 0x10);
  const FirmwareVolume volume = Must(FirmwareVolume::Parse(files.bytes));
  EXPECT_EQ(volume.Name(), EFI_GUID{9});
  EXPECT_EQ(volume.FindFile({2})->attributes, 0x300u + 19);
  EXPECT_EQ(ToVector(volume.FindFile({3})->data), ToVector(BytesOf("three")));
  EXPECT_STATUS(FirmwareVolume::Parse(Bytes(files.bytes).first(files.bytes.size() - 1)), EFI_VOLUME_CORRUPTED);
}

Blob Raw(uint8_t value) { return MakeSection(EFI_SECTION_RAW, BytesOf(value)); }
Blob Plain(const Blob& inside, uint16_t attributes = 0) { return MakeGuidedSection({7}, attributes, inside); }

// Each instance of a raw section as its byte, with its authentication status in brackets.
std::string RawSections(const Blob& stream, bool serves_ffs3 = false) {
  const auto open = [](const FirmwareSection& section) {
    return GuidedSection::Parse(section).and_then(&GuidedSection::AsItStands);
  };
  std::string text;
  for (size_t instance = 0; const auto found = SearchSections(stream, EFI_SECTION_RAW, instance, serves_ffs3, open);
       ++instance) {
    text += std::to_string(found->data[0]);
    if (found->authentication != 0) text += "(" + std::to_string(found->authentication) + ")";
  }
  return text;
}

TEST(Sections, InstancesCountAcrossEncapsulations) {
  const Blob inner = JoinSections({Raw(2), Plain(Raw(3))});
  EXPECT_EQ(RawSections(JoinSections({Raw(1), Plain(inner, EFI_GUIDED_SECTION_AUTH_STATUS_VALID),
                                      Plain(Raw(4), EFI_GUIDED_SECTION_PROCESSING_REQUIRED), Raw(5)})),
            "12(6)3(6)5");
}

TEST(Sections, BadSizesEndTheWalk) {
  const Blob large = {0xFF, 0xFF, 0xFF, EFI_SECTION_RAW, 9, 0, 0, 0, 2};
  EXPECT_EQ(RawSections(JoinSections({Raw(1), large, Raw(3)})), "13");
  EXPECT_EQ(RawSections(JoinSections({Raw(1), large, Raw(3)}), true), "123");
  for (const uint8_t size : {0, 3, 200}) {
    EXPECT_EQ(RawSections(JoinSections({Raw(1), {size, 0, 0, EFI_SECTION_RAW}, Raw(3)})), "1") << size;
  }
  for (const uint16_t data_offset : {0, 23, 30}) {
    Blob guided = Plain(Raw(2));
    Store(guided, sizeof(EFI_COMMON_SECTION_HEADER) + offsetof(EFI_GUID_DEFINED_SECTION, DataOffset), data_offset);
    EXPECT_EQ(RawSections(JoinSections({guided, Raw(3)})), "3") << data_offset;
  }
  Blob deep = Raw(1);
  for (int level = 0; level < 500; ++level) deep = Plain(deep);
  EXPECT_EQ(RawSections(deep), "");
}

// One character per opcode; 'y' and 'n' push a GUID that is installed and one that is not.
bool Holds(std::string_view postfix) {
  constexpr std::string_view kOpcodes = "<> &|!TF.S";
  Blob expression;
  for (const char symbol : postfix) {
    const bool pushes = symbol == 'y' || symbol == 'n';
    expression.push_back(pushes ? EFI_DEP_PUSH : static_cast<uint8_t>(kOpcodes.find(symbol)));
    if (pushes) tools::Append(expression, EFI_GUID{symbol == 'y'});
  }
  return EvaluateDependency(expression, [](const EFI_GUID& guid) { return guid.Data1 != 0; });
}

TEST(Dependency, OnlyWellFormedTrueExpressionsHold) {
  for (const char* expression : {"y.", "T.", "n!.", "yy&.", "ny|.", "yn|F!&.", "y.F"})
    EXPECT_TRUE(Holds(expression)) << expression;
  for (const char* expression : {"", ".", "n.", "yn&.", "ny&.", "nF|.", "y", "TT.", "T&.", "!.", "T<.", "ST.", "T "}) {
    EXPECT_FALSE(Holds(expression)) << expression;
  }
  EXPECT_TRUE(Holds(std::string(64, 'y') + std::string(63, '&') + "."));
  EXPECT_FALSE(Holds(std::string(65, 'y') + std::string(64, '&') + "."));
}

TEST(HobList, TheWalkSkipsShortRecordsAndEndsAtABadLength) {
  const auto count = [](uint16_t second_length, size_t size) {
    EFI_HOB_GENERIC_HEADER list[6] = {{EFI_HOB_TYPE_CPU, 16}, {}, {EFI_HOB_TYPE_CPU, second_length},
                                      {EFI_HOB_TYPE_CPU, 16}, {}, {0xFFFF, 8}};
    size_t seen = 0;
    for ([[maybe_unused]] const auto& hob : Hobs<EFI_HOB_CPU>(list, size)) ++seen;
    return seen;
  };
  EXPECT_EQ(count(8, SIZE_MAX), 2u);
  EXPECT_EQ(count(8, 39), 1u);
  EXPECT_EQ(count(0, SIZE_MAX), 1u);
  EXPECT_EQ(count(20, SIZE_MAX), 1u);
}

}  // namespace
}  // namespace lumvo::tests
