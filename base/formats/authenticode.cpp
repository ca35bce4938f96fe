// Checks the headers that an image's Authenticode digest rests on, and walks the ranges that it covers.
#include "base/formats/authenticode.h"

#include <algorithm>

#include "base/memory/sizes.h"

namespace lumvo::inline base {
namespace {

constexpr EFI_STATUS kMalformed = EFI_UNSUPPORTED;

// The signature and file header in front of either optional header.
constexpr uint32_t kOptionalHeaderOffset = sizeof(uint32_t) + sizeof(EFI_IMAGE_FILE_HEADER);
// Enough for the headers of a PE32+ image with every data directory; shorter images are not digested.
constexpr uint32_t kLongestHeaders = kOptionalHeaderOffset + sizeof(EFI_IMAGE_OPTIONAL_HEADER64) +
                                     EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES * sizeof(EFI_IMAGE_DATA_DIRECTORY);
constexpr uint32_t kWinCertificateAlignment = 8;
// Section keys hold the section's number below its file offset.
constexpr unsigned kSectionNumberBits = 32;

bool IsKnownMachine(uint16_t machine) {
  return machine == EFI_IMAGE_MACHINE_X64 || machine == EFI_IMAGE_MACHINE_IA32 || machine == EFI_IMAGE_MACHINE_EBC ||
         machine == EFI_IMAGE_MACHINE_AARCH64;
}

// What the two optional headers share, read from either.
struct OptionalHeaderFields {
  uint32_t directory_count;
  uint32_t directories_offset;  // From the optional header's start.
  uint32_t image_size;
  uint32_t size_of_headers;
};

template <class OptionalHeader>
OptionalHeaderFields FieldsOf(Bytes headers) {
  const auto header = Load<OptionalHeader>(headers, kOptionalHeaderOffset);
  return {header.NumberOfRvaAndSizes, sizeof(OptionalHeader), header.SizeOfImage, header.SizeOfHeaders};
}

Result<OptionalHeaderFields> ReadOptionalHeader(Bytes headers, const EFI_IMAGE_FILE_HEADER& file_header) {
  const auto magic = Load<uint16_t>(headers, kOptionalHeaderOffset);
  OptionalHeaderFields fields;
  if (magic == EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    fields = FieldsOf<EFI_IMAGE_OPTIONAL_HEADER32>(headers);
  } else if (magic == EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    fields = FieldsOf<EFI_IMAGE_OPTIONAL_HEADER64>(headers);
  } else {
    return kMalformed;
  }
  if (fields.directory_count > EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES) return kMalformed;
  if (file_header.SizeOfOptionalHeader !=
      fields.directories_offset + fields.directory_count * sizeof(EFI_IMAGE_DATA_DIRECTORY)) {
    return kMalformed;
  }
  return fields;
}

Result<void> CheckSections(const AuthenticodeImage& image) {
  for (size_t index = 0; index < image.SectionCount(); ++index) {
    const auto section = image.Section(index);
    if (section.SizeOfRawData == 0) continue;
    if (section.VirtualAddress < image.size_of_headers || section.PointerToRawData < image.size_of_headers) {
      return kMalformed;
    }
    TRY(Slice(image.file, section.PointerToRawData, section.SizeOfRawData, kMalformed));
  }
  return {};
}

}  // namespace

Result<AuthenticodeImage> ReadAuthenticodeImage(Bytes file) {
  const auto dos_header = TRY(ReadAt<EFI_IMAGE_DOS_HEADER>(file, 0, kMalformed));
  const uint32_t pe_offset = dos_header.e_magic == EFI_IMAGE_DOS_SIGNATURE ? dos_header.e_lfanew : 0;
  const Bytes headers = TRY(Slice(file, pe_offset, kLongestHeaders, kMalformed));
  if (Load<uint32_t>(headers) != EFI_IMAGE_NT_SIGNATURE) return kMalformed;
  const auto file_header = Load<EFI_IMAGE_FILE_HEADER>(headers, sizeof(uint32_t));
  const OptionalHeaderFields fields = TRY(ReadOptionalHeader(headers, file_header));

  const uint64_t table_start = uint64_t{pe_offset} + kOptionalHeaderOffset + file_header.SizeOfOptionalHeader;
  const uint64_t table_end = table_start + file_header.NumberOfSections * sizeof(EFI_IMAGE_SECTION_HEADER);
  if (table_start >= fields.image_size || table_end > fields.image_size || table_end > fields.size_of_headers) {
    return kMalformed;
  }
  if (fields.size_of_headers > file.size()) return kMalformed;

  AuthenticodeImage image{
      .file = file,
      .section_table = file.subspan(table_start, table_end - table_start),
      .machine = file_header.Machine,
      .checksum_offset =
          pe_offset + kOptionalHeaderOffset + static_cast<uint32_t>(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, CheckSum)),
      .security_entry_offset = 0,
      .size_of_headers = fields.size_of_headers,
      .certificates = {},
  };
  static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER32, CheckSum) == offsetof(EFI_IMAGE_OPTIONAL_HEADER64, CheckSum));

  // The magic, not the machine, says where the entry lies; an image with fewer directories has no certificates.
  if (fields.directory_count > EFI_IMAGE_DIRECTORY_ENTRY_SECURITY) {
    image.security_entry_offset = pe_offset + kOptionalHeaderOffset + fields.directories_offset +
                                  EFI_IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(EFI_IMAGE_DATA_DIRECTORY);
    const auto security = Load<EFI_IMAGE_DATA_DIRECTORY>(file, image.security_entry_offset);
    if (security.Size != 0) {
      // A table at offset 0 would be the headers themselves.
      if (security.VirtualAddress == 0) return kMalformed;
      image.certificates = TRY(Slice(file, security.VirtualAddress, security.Size, kMalformed));
    }
  }
  if (!IsKnownMachine(image.machine)) return kMalformed;
  TRY(CheckSections(image));
  return image;
}

Result<void> FeedAuthenticodeRanges(const AuthenticodeImage& image, std::span<uint64_t> scratch,
                                    FunctionView<Result<void>(Bytes)> feed) {
  const Bytes file = image.file;
  const uint32_t after_checksum = image.checksum_offset + sizeof(uint32_t);
  TRY(feed(file.first(image.checksum_offset)));
  if (image.security_entry_offset == 0) {
    TRY(feed(file.subspan(after_checksum, image.size_of_headers - after_checksum)));
  } else {
    const uint32_t after_entry = image.security_entry_offset + sizeof(EFI_IMAGE_DATA_DIRECTORY);
    TRY(feed(file.subspan(after_checksum, image.security_entry_offset - after_checksum)));
    TRY(feed(file.subspan(after_entry, image.size_of_headers - after_entry)));
  }

  // Sections in the order of their raw data; those at one offset keep the order of the table.
  if (scratch.size() < image.SectionCount()) return EFI_BUFFER_TOO_SMALL;
  size_t count = 0;
  for (size_t index = 0; index < image.SectionCount(); ++index) {
    const auto section = image.Section(index);
    if (section.SizeOfRawData != 0) scratch[count++] = uint64_t{section.PointerToRawData} << kSectionNumberBits | index;
  }
  const auto keys = scratch.first(count);
  // A heap sort: std::sort's instantiation for integers lives in the compiled half of libc++, which the firmware lacks.
  std::ranges::make_heap(keys);
  std::ranges::sort_heap(keys);
  uint64_t hashed = image.size_of_headers;
  for (const uint64_t key : keys) {
    const auto section = image.Section(static_cast<uint32_t>(key));
    TRY(feed(file.subspan(section.PointerToRawData, section.SizeOfRawData)));
    hashed += section.SizeOfRawData;
  }

  // Data behind the sections, such as debug records, up to the certificates.
  const uint64_t signed_end = file.size() - image.certificates.size();
  if (signed_end > hashed) TRY(feed(file.subspan(hashed, signed_end - hashed)));
  // The signing tools pad an image to 8 bytes before they digest it, as signing will, so that its digest stays the
  // same once signed; the digests of unsigned images in db are theirs.
  constexpr uint8_t kPadding[kWinCertificateAlignment] = {};
  if (image.certificates.empty() && hashed <= file.size() && file.size() % kWinCertificateAlignment != 0) {
    TRY(feed(Bytes(kPadding).first(AlignUp(file.size(), kWinCertificateAlignment) - file.size())));
  }
  return {};
}

Result<WinCertificate> ReadWinCertificate(ByteReader& table) {
  if (table.Remaining() < sizeof(WIN_CERTIFICATE)) return kMalformed;
  const auto header = *table.Peek<WIN_CERTIFICATE>();
  if (header.dwLength < sizeof(header) || header.dwLength > table.Remaining()) return kMalformed;
  const Bytes entry = *table.Take(header.dwLength);
  const size_t padding = AlignUp(header.dwLength, kWinCertificateAlignment) - header.dwLength;
  Ignore(table.Skip(std::min(padding, table.Remaining())));
  return WinCertificate{header, entry.subspan(sizeof(header))};
}

}  // namespace lumvo::inline base
