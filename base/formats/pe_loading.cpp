// Lays an image out in memory, and finds its debug name and its HII resource.
#include <algorithm>

#include "base/formats/pe_image.h"
#include "base/memory/byte_reader.h"
#include "base/memory/sizes.h"

namespace lumvo::inline base {
namespace {

struct CodeViewFormat {
  uint64_t signature;
  size_t name_offset;
};
constexpr CodeViewFormat kCodeViewFormats[] = {
    {"RSDS"_signature, 0x18}, {"MTOC"_signature, 0x14}, {"NB10"_signature, 0x10}};

struct ResourceName {
  uint16_t length;
  CHAR16 characters[3];
};
constexpr ResourceName kHiiResourceName{3, {u'H', u'I', u'I'}};

// Under a resource's type there is a directory of names, and under each name one of languages.
constexpr int kResourceLevelsBelowType = 2;

Result<void> CheckDestination(const PeImage& image, MutableBytes destination) {
  const uint64_t address = AddressOf(destination.data());
  if (destination.size() < image.image_size) return EFI_BUFFER_TOO_SMALL;
  if (address == 0) return EFI_INVALID_PARAMETER;
  if (image.relocations_stripped) {
    if (image.subsystem == EFI_IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER) return EFI_LOAD_ERROR;
    if (address != image.linked_address) return EFI_INVALID_PARAMETER;
  }
  return IsAligned(address, image.section_alignment) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// An image that runs in place may lie in memory that cannot be written.
Result<void> ReadImageFromMemory(const PeImage& image, uint64_t offset, MutableBytes destination) {
  const Bytes source = TRY(Slice(image.file, offset, destination.size(), EFI_LOAD_ERROR));
  if (source.data() != destination.data()) MemoryMove(destination, source);
  return {};
}

Result<void> LoadSection(const PeImage& image, const EFI_IMAGE_SECTION_HEADER& section, MutableBytes memory) {
  const size_t size = section.VirtualSize != 0 ? section.VirtualSize : section.SizeOfRawData;
  const size_t stored = std::min<size_t>(size, section.SizeOfRawData);
  const MutableBytes place = TRY(Slice(memory, image.OffsetOf(section.VirtualAddress), size, EFI_LOAD_ERROR));
  if (stored != 0) TRY(ReadImageFromMemory(image, image.OffsetOf(section.PointerToRawData), place.first(stored)));
  MemoryZero(place.subspan(stored));
  return {};
}

Result<Bytes> LoadCodeViewRecord(const PeImage& image, MutableBytes memory) {
  const auto& entry = image.code_view;
  if (entry.RVA != 0) return Slice<const uint8_t>(memory, image.OffsetOf(entry.RVA), entry.SizeOfData, EFI_LOAD_ERROR);
  if (entry.FileOffset == 0) return Bytes();
  const MutableBytes record = memory.last(entry.SizeOfData);
  TRY(ReadImageFromMemory(image, image.OffsetOf(entry.FileOffset), record));
  return Bytes(record);
}

Result<std::string_view> DebugName(Bytes record) {
  ByteReader reader(record, EFI_UNSUPPORTED);
  const uint32_t signature = reader.Peek<uint32_t>().value_or(0);
  for (const auto& format : kCodeViewFormats) {
    if (format.signature != signature) continue;
    TRY(reader.Skip(format.name_offset));
    return reader.ReadTerminatedAscii().value_or("");
  }
  return std::string_view();
}

Result<Bytes> FirstResourceUnder(EFI_IMAGE_RESOURCE_DIRECTORY_ENTRY entry, Bytes resources, Bytes memory) {
  for (int level = 0; level < kResourceLevelsBelowType && entry.DataIsDirectory; ++level) {
    entry = TRY(ReadAt<decltype(entry)>(resources, entry.OffsetToData + sizeof(EFI_IMAGE_RESOURCE_DIRECTORY)));
  }
  if (entry.DataIsDirectory) return EFI_NOT_FOUND;
  const auto data = TRY(ReadAt<EFI_IMAGE_RESOURCE_DATA_ENTRY>(resources, entry.OffsetToData));
  return Slice(memory, data.OffsetToData, data.Size);
}

Result<Bytes> FindHiiResource(const PeImage& image, Bytes memory) {
  const Bytes resources = TRY(Slice(memory, image.resources.VirtualAddress, image.resources.Size));
  ByteReader reader(resources);
  const auto root = TRY(reader.Read<EFI_IMAGE_RESOURCE_DIRECTORY>());
  for (size_t index = 0; index < root.NumberOfNamedEntries; ++index) {
    const auto entry = TRY(reader.Read<EFI_IMAGE_RESOURCE_DIRECTORY_ENTRY>());
    const auto name = Slice(resources, entry.NameOffset, sizeof(kHiiResourceName));
    if (entry.NameIsString && name && BytesEqual(*name, BytesOf(kHiiResourceName))) {
      return FirstResourceUnder(entry, resources, memory);
    }
  }
  return EFI_NOT_FOUND;
}

}  // namespace

Result<LoadedPeImage> LoadImageSections(const PeImage& image, MutableBytes destination) {
  TRY(CheckDestination(image, destination));
  const MutableBytes memory = destination.first(image.image_size);
  TRY(ReadImageFromMemory(image, 0, memory.first(image.size_of_headers)));
  for (size_t index = 0; index < image.SectionCount(); ++index) TRY(LoadSection(image, image.Section(index), memory));
  if (image.OffsetOf(image.entry_point) >= memory.size()) return EFI_LOAD_ERROR;
  const std::string_view debug_name = TRY(DebugName(TRY(LoadCodeViewRecord(image, memory))));
  return LoadedPeImage{.memory = memory,
                       .entry_offset = image.OffsetOf(image.entry_point),
                       .linked_address = image.linked_address,
                       .image_base = memory.subspan(image.image_base_offset, image.image_base_size),
                       .stripped_size = image.stripped_size,
                       .relocations_stripped = image.relocations_stripped,
                       .relocations = image.relocations,
                       .hii_resource = FindHiiResource(image, memory).value_or(Bytes()),
                       .debug_name = debug_name};
}

Result<std::string_view> DebugNameOfLoadedImage(Bytes memory) {
  const PeImage image = TRY(ReadImageHeaders(memory));
  ByteReader entries(TRY(Slice(memory, image.OffsetOf(image.debug.VirtualAddress), image.debug.Size)));
  while (const auto entry = entries.Read<EFI_IMAGE_DEBUG_DIRECTORY_ENTRY>()) {
    if (entry->Type != EFI_IMAGE_DEBUG_TYPE_CODEVIEW) continue;
    return DebugName(TRY(Slice(memory, image.OffsetOf(entry->RVA), entry->SizeOfData)));
  }
  return EFI_NOT_FOUND;
}

}  // namespace lumvo::inline base
