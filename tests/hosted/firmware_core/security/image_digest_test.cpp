// The Authenticode digest of images built byte by byte, as the crypto driver's callers take it: what it leaves out,
// the order of sections, the certificates behind them, and the headers that it refuses.
#include <type_traits>
#include <vector>

#include "base/formats/authenticode.h"
#include "tests/hosted/firmware_core/security/library_crypto.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

// Builds small PE images in memory, digests them through the crypto driver and compares the result
// with a plain hash over the bytes that should count. ImageLayout describes an image and Build
// turns it into a file; ImageDigest parses and digests that file, while Without and Sha256 make
// the expected value independently of the parser. Tests of bad input either change the layout
// before Build or damage the bytes after it. The last test leaves images aside and walks a
// certificate table entry by entry.
constexpr uint32_t kPeOffset = 0x40;
// The 4-byte signature and the 20-byte file header come first, which puts the optional header at
// 0x58.
constexpr uint32_t kOptionalOffset = kPeOffset + 24;
constexpr uint32_t kHeadersSize = 0x200;
// CheckSum lies 64 bytes into the optional header in PE32 and PE32+ alike, here at 0x98, so one
// constant serves both formats.
constexpr uint32_t kChecksum = kOptionalOffset + 64;

// Serves both as a section of an image and as a range to cut out in Without.
struct Section {
  uint32_t pointer;
  uint32_t size;
};

// A PE32 or PE32+ image whose bytes all differ from their neighbours, so that a range out of place shows.
struct ImageLayout {
  uint16_t magic = EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  uint16_t machine = EFI_IMAGE_MACHINE_X64;
  uint32_t directories = EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES;
  // The defaults cover 0x200 to 0x380. The file runs on to 0x400, so 0x80 bytes lie behind the
  // last section and must be digested too.
  std::vector<Section> sections = {{0x200, 0x100}, {0x300, 0x80}};
  uint32_t file_size = 0x400;
  EFI_IMAGE_DATA_DIRECTORY security = {};

  bool IsPe32Plus() const { return magic == EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC; }
  uint32_t DirectoriesOffset() const {
    return kOptionalOffset + (IsPe32Plus() ? sizeof(EFI_IMAGE_OPTIONAL_HEADER64) : sizeof(EFI_IMAGE_OPTIONAL_HEADER32));
  }
  // The directories start after 112 bytes of PE32+ header or 96 of PE32, and the entry is the
  // fifth of 8 bytes each: it lies at 0xE8 or 0xD8.
  uint32_t SecurityEntry() const {
    return DirectoriesOffset() + EFI_IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(EFI_IMAGE_DATA_DIRECTORY);
  }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> file(file_size);
    // Neighbours differ by 7 or 8. The index / 251 term keeps the pattern from repeating every 256
    // bytes: byte 0 is 0, byte 256 is 1793, which is stored as 1. The headers are written over
    // this pattern, so the fill has to come first.
    for (size_t index = 0; index < file.size(); ++index) file[index] = static_cast<uint8_t>(index * 7 + index / 251);
    Store(MutableBytes(file), 0, EFI_IMAGE_DOS_SIGNATURE);
    Store(MutableBytes(file), offsetof(EFI_IMAGE_DOS_HEADER, e_lfanew), kPeOffset);
    Store(MutableBytes(file), kPeOffset, EFI_IMAGE_NT_SIGNATURE);
    // With 16 directories PE32+ gives 112 + 128 = 240 bytes, so the section table begins at 0x148
    // and two section headers of 40 bytes end at 0x198, inside the 0x200 bytes of headers.
    const uint16_t optional_size =
        static_cast<uint16_t>(DirectoriesOffset() - kOptionalOffset + directories * sizeof(EFI_IMAGE_DATA_DIRECTORY));
    Store(MutableBytes(file), kPeOffset + 4,
          EFI_IMAGE_FILE_HEADER{.Machine = machine,
                                .NumberOfSections = static_cast<uint16_t>(sections.size()),
                                .SizeOfOptionalHeader = optional_size});
    // The two optional headers differ in their widths, not in what this file sets in them.
    const auto store_optional_header = [&]<class Header>(std::type_identity<Header>) {
      Store(MutableBytes(file), kOptionalOffset,
            Header{.Magic = magic,
                   .SizeOfImage = 0x10000,
                   .SizeOfHeaders = kHeadersSize,
                   .CheckSum = 0xC0FFEE,
                   .NumberOfRvaAndSizes = directories});
    };
    if (IsPe32Plus()) {
      store_optional_header(std::type_identity<EFI_IMAGE_OPTIONAL_HEADER64>());
    } else {
      store_optional_header(std::type_identity<EFI_IMAGE_OPTIONAL_HEADER32>());
    }
    // With only four directories there is no such entry, and its place is where the section table
    // begins.
    if (directories > EFI_IMAGE_DIRECTORY_ENTRY_SECURITY) Store(MutableBytes(file), SecurityEntry(), security);
    const uint32_t table = kOptionalOffset + optional_size;
    for (size_t index = 0; index < sections.size(); ++index) {
      Store(MutableBytes(file), table + index * sizeof(EFI_IMAGE_SECTION_HEADER),
            EFI_IMAGE_SECTION_HEADER{.VirtualAddress = sections[index].pointer,
                                     .SizeOfRawData = sections[index].size,
                                     .PointerToRawData = sections[index].pointer});
    }
    return file;
  }
};

constexpr size_t kSha256DigestSize = 32;

std::vector<uint8_t> Sha256(Bytes data) {
  std::vector<uint8_t> digest(kSha256DigestSize);
  EXPECT_OK(LibraryCrypto().Hash(RuntimeCryptoHash::kSha256, data, digest));
  return digest;
}

Result<std::vector<uint8_t>> ImageDigest(Bytes file) {
  std::vector<uint8_t> digest(kSha256DigestSize);
  // A refusal by the parser comes back as this function's own status, which is what the tests of
  // bad headers look at.
  TRY(LibraryCrypto().AuthenticodeDigest(RuntimeCryptoHash::kSha256, TRY(ReadAuthenticodeImage(file)), digest));
  return digest;
}

// The file without the given ranges, in order.
std::vector<uint8_t> Without(Bytes file, std::initializer_list<Section> holes) {
  // The holes must be in ascending order and must not overlap, because the subtraction below is
  // unsigned. For {0x98, 4} and {0xE8, 8} the kept ranges are 0 to 0x98, 0x9C to 0xE8, and 0xF0 to
  // the end.
  std::vector<uint8_t> kept;
  uint32_t position = 0;
  for (const Section& hole : holes) {
    kept.append_range(file.subspan(position, hole.pointer - position));
    position = hole.pointer + hole.size;
  }
  kept.append_range(file.subspan(position));
  return kept;
}

TEST(ImageDigest, LeavesOutTheChecksumAndTheCertificateEntryWhereTheMagicPutsThem) {
  // A PE32 image for x64 still has its entry where PE32 puts it.
  for (const uint16_t magic : {EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC, EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC}) {
    const ImageLayout layout{.magic = magic};
    const auto file = layout.Build();
    EXPECT_EQ(Must(ImageDigest(file)), Sha256(Without(file, {{kChecksum, 4}, {layout.SecurityEntry(), 8}}))) << magic;
  }
  // Without a certificate entry every other header byte counts.
  const ImageLayout few{.directories = EFI_IMAGE_DIRECTORY_ENTRY_SECURITY};
  const auto file = few.Build();
  EXPECT_EQ(Must(ImageDigest(file)), Sha256(Without(file, {{kChecksum, 4}})));
}

TEST(ImageDigest, TakesSectionsInTheOrderOfTheirFileOffsets) {
  // The first two sections are listed against their file order, and the empty third adds nothing,
  // so the expected bytes are still the file read from front to back.
  const ImageLayout layout{.sections = {{0x300, 0x80}, {0x200, 0x100}, {0x380, 0}}};
  const auto file = layout.Build();
  EXPECT_EQ(Must(ImageDigest(file)), Sha256(Without(file, {{kChecksum, 4}, {layout.SecurityEntry(), 8}})));

  // Sections that overlap are each hashed whole, and then nothing behind them is.
  const ImageLayout overlapping{.sections = {{0x200, 0x180}, {0x200, 0x100}}};
  const auto twice = overlapping.Build();
  // Headers and sections come to 0x200 + 0x180 + 0x100 = 0x480 bytes, more than the file's 0x400,
  // so no tail is expected. Both sections start at 0x200 and are expected in the order of the
  // table.
  std::vector<uint8_t> expected =
      Without(Bytes(twice).first(kHeadersSize), {{kChecksum, 4}, {layout.SecurityEntry(), 8}});
  expected.append_range(Bytes(twice).subspan(0x200, 0x180));
  expected.append_range(Bytes(twice).subspan(0x200, 0x100));
  EXPECT_EQ(Must(ImageDigest(twice)), Sha256(expected));
}

TEST(ImageDigest, StopsBeforeTheCertificatesAndIgnoresThem) {
  constexpr uint32_t kTable = 0x400;
  ImageLayout layout{.file_size = kTable + 0x20, .security = {kTable, 0x20}};
  auto file = layout.Build();
  const auto digest = Must(ImageDigest(file));
  // The data behind the last section counts, the table does not.
  EXPECT_EQ(digest, Sha256(Without(Bytes(file).first(kTable), {{kChecksum, 4}, {layout.SecurityEntry(), 8}})));
  // This byte is inside the certificate table. The one at 0x390, changed next, is behind the last
  // section but before the table, so it has to count.
  file[kTable + 3] ^= 1;
  EXPECT_EQ(Must(ImageDigest(file)), digest);
  file[0x390] ^= 1;
  EXPECT_NE(Must(ImageDigest(file)), digest);

  // Each other algorithm digests the same ranges.
  const auto& crypto = LibraryCrypto();
  // Read after both changes, so the expected digests below are also taken from the file as it is
  // now.
  const auto image = Must(ReadAuthenticodeImage(file));
  const struct {
    RuntimeCryptoHash algorithm;
    size_t digest_size;
  } kOthers[] = {{RuntimeCryptoHash::kSha1, 20},
                 {RuntimeCryptoHash::kSha224, 28},
                 {RuntimeCryptoHash::kSha384, 48},
                 {RuntimeCryptoHash::kSha512, 64}};
  for (const auto& other : kOthers) {
    std::vector<uint8_t> expected(other.digest_size), actual(other.digest_size);
    ASSERT_OK(crypto.Hash(other.algorithm,
                          Without(Bytes(file).first(kTable), {{kChecksum, 4}, {layout.SecurityEntry(), 8}}), expected));
    ASSERT_OK(crypto.AuthenticodeDigest(other.algorithm, image, actual));
    EXPECT_EQ(actual, expected) << other.digest_size;
  }
  std::vector<uint8_t> digest_buffer(kSha256DigestSize);
  EXPECT_STATUS(crypto.AuthenticodeDigest(static_cast<RuntimeCryptoHash>(5), image, digest_buffer), EFI_UNSUPPORTED);
  // SHA-384 needs 48 bytes and the buffer has 32.
  EXPECT_STATUS(crypto.AuthenticodeDigest(RuntimeCryptoHash::kSha384, image, digest_buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(ToVector(image.certificates), ToVector(Bytes(file).subspan(kTable)));
}

TEST(ImageDigest, RefusesHeadersThatDoNotHoldTogether) {
  // These are spoiled before Build, so the rest of the headers agrees with the bad value. The
  // section past the end reaches 0x300 + 0x101 = 0x401 in a file of 0x400. The wrapping one ends
  // at 0x100 in 32-bit arithmetic and would look as if it fitted; the wrapping certificates end at
  // 0x10 in the same way.
  const struct {
    const char* what;
    void (*spoil)(ImageLayout&);
  } kSpecs[] = {
      {"a machine of another kind", [](ImageLayout& layout) { layout.machine = EFI_IMAGE_MACHINE_ARMTHUMB_MIXED; }},
      {"the other one", [](ImageLayout& layout) { layout.machine = EFI_IMAGE_MACHINE_IA64; }},
      {"an unknown magic", [](ImageLayout& layout) { layout.magic = 0x107; }},
      {"17 directories", [](ImageLayout& layout) { layout.directories = 17; }},
      {"a section past the end", [](ImageLayout& layout) { layout.sections[1].size = 0x101; }},
      {"a section that wraps", [](ImageLayout& layout) { layout.sections[1] = {0xFFFF'FF00, 0x200}; }},
      {"a section inside the headers", [](ImageLayout& layout) { layout.sections[0].pointer = 0x1F0; }},
      {"certificates past the end", [](ImageLayout& layout) { layout.security = {0x3F0, 0x20}; }},
      {"certificates that wrap", [](ImageLayout& layout) { layout.security = {0xFFFF'FFF0, 0x20}; }},
      {"certificates at the start", [](ImageLayout& layout) { layout.security = {0, 0x20}; }},
  };
  // These change the finished bytes by offset. In the DOS header, 60 is where the PE header's
  // offset is kept. 20 bytes behind the PE signature's start is the optional header's size, and 60
  // bytes into the optional header is SizeOfHeaders. 0x150 is too small there because the section
  // table ends at 0x198, and 63 bytes are one short of a DOS header.
  const struct {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
  } kFiles[] = {
      {"a terse header", [](auto& file) { Store(MutableBytes(file), kPeOffset, EFI_TE_IMAGE_HEADER_SIGNATURE); }},
      {"no PE signature", [](auto& file) { file[kPeOffset + 2] = 1; }},
      {"a PE header past the end", [](auto& file) { Store(MutableBytes(file), 60, uint32_t{0x3F0}); }},
      {"an optional header of the wrong size", [](auto& file) { file[kPeOffset + 20] += 8; }},
      {"headers longer than the file", [](auto& file) { Store(MutableBytes(file), kOptionalOffset + 60, 0x401u); }},
      {"a section table past the headers", [](auto& file) { Store(MutableBytes(file), kOptionalOffset + 60, 0x150u); }},
      {"a file shorter than a DOS header", [](auto& file) { file.resize(63); }},
  };
  // The untouched layout must pass first; otherwise the refusals below would prove nothing about
  // what was spoiled.
  ASSERT_OK(ImageDigest(ImageLayout{}.Build()));
  for (const auto& bad : kSpecs) {
    ImageLayout layout;
    bad.spoil(layout);
    EXPECT_STATUS(ImageDigest(layout.Build()), EFI_UNSUPPORTED) << bad.what;
  }
  for (const auto& bad : kFiles) {
    auto file = ImageLayout{}.Build();
    bad.spoil(file);
    EXPECT_STATUS(ImageDigest(file), EFI_UNSUPPORTED) << bad.what;
  }
}

TEST(WinCertificates, EachLiesInsideTheTableAndTheNextBeginsAligned) {
  std::vector<uint8_t> table(40);
  // A length of 13 is 8 bytes of header and 5 of data. The next entry begins at the following
  // multiple of 8, which is 16, and its 24 bytes end the table at 40.
  Store(MutableBytes(table), 0, WIN_CERTIFICATE{.dwLength = 13, .wCertificateType = WIN_CERT_TYPE_PKCS_SIGNED_DATA});
  Store(MutableBytes(table), 16, WIN_CERTIFICATE{.dwLength = 24, .wCertificateType = WIN_CERT_TYPE_EFI_GUID});
  ByteReader reader(table);
  const auto first = Must(ReadWinCertificate(reader));
  EXPECT_EQ(first.header.wCertificateType, WIN_CERT_TYPE_PKCS_SIGNED_DATA);
  EXPECT_EQ(first.data.size(), 5u);
  const auto second = Must(ReadWinCertificate(reader));
  EXPECT_EQ(second.header.wCertificateType, WIN_CERT_TYPE_EFI_GUID);
  EXPECT_EQ(second.data.data(), table.data() + 24);
  EXPECT_TRUE(reader.AtEnd());
  // Reading at the end is an error and not an empty entry, so a caller has to ask AtEnd first.
  EXPECT_STATUS(ReadWinCertificate(reader), EFI_UNSUPPORTED);

  // 0 and 7 are shorter than the 8-byte header, 41 is one more than the table holds, and the
  // largest value would wrap to 0 if it were rounded up to 8 in 32 bits.
  for (const uint32_t length : {0u, 7u, 41u, 0xFFFF'FFFFu}) {
    Store(MutableBytes(table), 0, WIN_CERTIFICATE{.dwLength = length});
    ByteReader bad(table);
    EXPECT_STATUS(ReadWinCertificate(bad), EFI_UNSUPPORTED) << length;
    // A refused entry leaves the reader where it was.
    EXPECT_EQ(bad.Position(), 0u);
  }
}

}  // namespace
}  // namespace lumvo::tests
