// Reads and checks the headers of an image.
#include <algorithm>

#include "base/formats/pe_image.h"
#include "base/memory/byte_reader.h"

namespace lumvo::inline base {
namespace {

constexpr EFI_STATUS kMalformed = EFI_UNSUPPORTED;

bool IsKnownMachine(uint16_t machine) {
  return machine == EFI_IMAGE_MACHINE_X64 || machine == EFI_IMAGE_MACHINE_IA32 || machine == EFI_IMAGE_MACHINE_EBC ||
         machine == EFI_IMAGE_MACHINE_AARCH64;
}

Result<void> ReadTeHeader(ByteReader& reader, PeImage& image) {
  const size_t start = reader.Position();
  const auto header = TRY(reader.Read<EFI_TE_IMAGE_HEADER>());
  if (header.StrippedSize <= sizeof(header) || header.StrippedSize >= header.BaseOfCode) return kMalformed;
  for (const auto& directory : header.DataDirectory) {
    if (directory.Size != 0 && directory.VirtualAddress == 0) return kMalformed;
  }
  image.section_table = TRY(reader.Take(header.NumberOfSections * sizeof(EFI_IMAGE_SECTION_HEADER)));
  image.is_te = true;
  image.machine = header.Machine;
  image.subsystem = header.Subsystem;
  image.stripped_size = header.StrippedSize - sizeof(header);
  image.section_alignment = 1;
  image.size_of_headers = header.BaseOfCode - image.stripped_size;
  image.entry_point = header.AddressOfEntryPoint;
  image.linked_address = header.ImageBase + image.stripped_size;
  image.image_base_offset = static_cast<uint32_t>(start + offsetof(EFI_TE_IMAGE_HEADER, ImageBase));
  image.image_base_size = sizeof(header.ImageBase);
  image.relocations = header.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  image.debug = header.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG];
  image.relocations_stripped = image.relocations.VirtualAddress == 0;

  // The header no longer says how large the image is.
  image.image_size = image.size_of_headers;
  for (size_t index = 0; index < image.SectionCount(); ++index) {
    const auto section = image.Section(index);
    if (section.VirtualAddress < image.stripped_size) return kMalformed;
    const uint64_t end = image.OffsetOf(section.VirtualAddress) + std::max(section.VirtualSize, section.SizeOfRawData);
    image.image_size = std::max(image.image_size, end);
  }
  return {};
}

template <class OptionalHeader>
Result<void> ReadOptionalHeader(ByteReader& reader, size_t size, PeImage& image) {
  const size_t start = reader.Position();
  const auto header = TRY(reader.Read<OptionalHeader>());
  const size_t directories_size = header.NumberOfRvaAndSizes * sizeof(EFI_IMAGE_DATA_DIRECTORY);
  if (header.NumberOfRvaAndSizes > EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES) return kMalformed;
  if (size != sizeof(header) + directories_size || header.SizeOfHeaders >= header.SizeOfImage) return kMalformed;
  if (!std::has_single_bit(header.SectionAlignment)) return kMalformed;

  const Bytes directories = TRY(reader.Take(directories_size));
  const auto directory = [&](size_t index) {
    return ReadAt<EFI_IMAGE_DATA_DIRECTORY>(directories, index * sizeof(EFI_IMAGE_DATA_DIRECTORY))
        .value_or(EFI_IMAGE_DATA_DIRECTORY{});
  };
  image.subsystem = header.Subsystem;
  image.section_alignment = header.SectionAlignment;
  image.size_of_headers = header.SizeOfHeaders;
  image.entry_point = header.AddressOfEntryPoint;
  image.image_size = header.SizeOfImage;
  image.linked_address = header.ImageBase;
  image.image_base_offset = static_cast<uint32_t>(start + offsetof(OptionalHeader, ImageBase));
  image.image_base_size = sizeof(header.ImageBase);
  image.relocations = directory(EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC);
  image.resources = directory(EFI_IMAGE_DIRECTORY_ENTRY_RESOURCE);
  image.security = directory(EFI_IMAGE_DIRECTORY_ENTRY_SECURITY);
  image.debug = directory(EFI_IMAGE_DIRECTORY_ENTRY_DEBUG);
  return {};
}

Result<void> ReadPeHeaders(ByteReader& reader, PeImage& image) {
  if (TRY(reader.Read<uint32_t>()) != EFI_IMAGE_NT_SIGNATURE) return kMalformed;
  const auto header = TRY(reader.Read<EFI_IMAGE_FILE_HEADER>());
  image.machine = header.Machine;
  image.relocations_stripped = (header.Characteristics & EFI_IMAGE_FILE_RELOCS_STRIPPED) != 0;

  const auto magic = TRY(reader.Peek<uint16_t>());
  if (magic != EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC && magic != EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC) return kMalformed;
  const auto read_optional_header = magic == EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC
                                        ? ReadOptionalHeader<EFI_IMAGE_OPTIONAL_HEADER64>
                                        : ReadOptionalHeader<EFI_IMAGE_OPTIONAL_HEADER32>;
  TRY(read_optional_header(reader, header.SizeOfOptionalHeader, image));
  if (reader.Position() >= image.size_of_headers) return kMalformed;
  image.section_table = TRY(reader.Take(header.NumberOfSections * sizeof(EFI_IMAGE_SECTION_HEADER)));
  return {};
}

Result<void> CheckRawData(const PeImage& image) {
  if (image.security.Size != 0) TRY(Slice(image.file, image.security.VirtualAddress, image.security.Size, kMalformed));
  for (size_t index = 0; index < image.SectionCount(); ++index) {
    const auto section = image.Section(index);
    if (section.SizeOfRawData == 0) continue;
    const uint64_t offset = image.OffsetOf(section.PointerToRawData);
    if (std::min(offset, image.OffsetOf(section.VirtualAddress)) < image.size_of_headers) return kMalformed;
    TRY(Slice(image.file, offset, section.SizeOfRawData, kMalformed));
  }
  return {};
}

// The entries as the file holds them; none when no section holds the directory.
Result<Bytes> DebugEntries(const PeImage& image) {
  const EFI_IMAGE_DATA_DIRECTORY& debug = image.debug;
  for (size_t index = 0; debug.Size != 0 && index < image.SectionCount(); ++index) {
    const auto section = image.Section(index);
    const uint64_t inside = uint64_t{debug.VirtualAddress} - section.VirtualAddress;
    if (inside >= section.VirtualSize) continue;
    return Slice(image.file, image.OffsetOf(section.PointerToRawData) + inside, debug.Size, kMalformed);
  }
  return Bytes();
}

Result<void> ReadDebugDirectory(PeImage& image) {
  ByteReader entries(TRY(DebugEntries(image)));
  while (const auto entry = entries.Read<EFI_IMAGE_DEBUG_DIRECTORY_ENTRY>()) {
    if (entry->Type == EFI_IMAGE_DEBUG_TYPE_CODEVIEW) image.code_view = *entry;
    if (entry->Type == EFI_IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS) {
      image.extended_dll_characteristics =
          TRY(ReadAt<uint32_t>(image.file, image.OffsetOf(entry->FileOffset), kMalformed));
    }
  }
  // A record that no section holds is loaded behind them all.
  if (image.code_view.RVA == 0 && image.code_view.FileOffset != 0) image.image_size += image.code_view.SizeOfData;
  return {};
}

}  // namespace

Result<PeImage> ReadImageHeaders(Bytes bytes) {
  PeImage image{.file = bytes};
  ByteReader reader(bytes, kMalformed);
  const auto dos_header = TRY(reader.Peek<EFI_IMAGE_DOS_HEADER>());
  if (dos_header.e_magic == EFI_IMAGE_DOS_SIGNATURE) TRY(reader.Seek(dos_header.e_lfanew));
  const bool is_te = TRY(reader.Peek<uint16_t>()) == EFI_TE_IMAGE_HEADER_SIGNATURE;
  TRY(is_te ? ReadTeHeader(reader, image) : ReadPeHeaders(reader, image));
  if (reader.Position() > image.size_of_headers || image.size_of_headers > bytes.size()) return kMalformed;
  if (!IsKnownMachine(image.machine)) return kMalformed;
  return image;
}

Result<PeImage> ReadImageInfo(Bytes file) {
  PeImage image = TRY(ReadImageHeaders(file));
  TRY(CheckRawData(image));
  TRY(ReadDebugDirectory(image));
  return image;
}

}  // namespace lumvo::inline base
