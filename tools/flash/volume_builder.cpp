// The headers and checksums of sections, files and volumes.
#include "tools/flash/volume_builder.h"

#include <stdexcept>

#include "base/memory/sizes.h"
#include "uefi/lumvo/variable_store.h"

namespace lumvo::tools::flash {
namespace {

constexpr uint8_t kValidFileState = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;

struct VolumeHeader {
  EFI_FIRMWARE_VOLUME_HEADER fixed;
  EFI_FV_BLOCK_MAP_ENTRY blocks;
  EFI_FV_BLOCK_MAP_ENTRY end_of_map;
};

uint32_t ShortSize(size_t size) {
  if (size >= EFI_SECTION_SIZE_EXTENDED) throw std::length_error("a section or file is 16 MiB or larger");
  return static_cast<uint32_t>(size);
}

}  // namespace

Blob MakeSection(EFI_SECTION_TYPE type, Bytes data) {
  Blob section;
  Append(section, EFI_COMMON_SECTION_HEADER{ShortSize(sizeof(EFI_COMMON_SECTION_HEADER) + data.size()), type}, data);
  return section;
}

Blob MakeGuidedSection(const EFI_GUID& definition, uint16_t attributes, Bytes data) {
  constexpr uint16_t kDataOffset = sizeof(EFI_COMMON_SECTION_HEADER) + sizeof(EFI_GUID_DEFINED_SECTION);
  Blob body;
  Append(body, EFI_GUID_DEFINED_SECTION{definition, kDataOffset, attributes}, data);
  return MakeSection(EFI_SECTION_GUID_DEFINED, body);
}

void AppendSection(Blob& stream, Bytes section) {
  stream.resize(AlignUp(stream.size(), kSectionAlignment));
  Append(stream, section);
}

Blob JoinSections(std::initializer_list<Blob> sections) {
  Blob stream;
  for (const Blob& section : sections) AppendSection(stream, section);
  return stream;
}

// The extended header lies in a pad file, where readers that do not know it pass over it.
VolumeBuilder::VolumeBuilder(const EFI_GUID& name, const EFI_GUID& format)
    : format_(format), bytes_(sizeof(VolumeHeader)) {
  AddFile({}, EFI_FV_FILETYPE_FFS_PAD,
          BytesOf(EFI_FIRMWARE_VOLUME_EXT_HEADER{name, sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER)}));
}

size_t VolumeBuilder::AddFile(const EFI_GUID& name, EFI_FV_FILETYPE type, Bytes data,
                              EFI_FFS_FILE_ATTRIBUTES attributes) {
  const bool large = (attributes & FFS_ATTRIB_LARGE_FILE) != 0;
  const size_t header_size = large ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
  const size_t size = header_size + data.size();
  EFI_FFS_FILE_HEADER2 header{
      {.Name = name, .Type = type, .Attributes = attributes, .Size = large ? 0 : ShortSize(size)}, size};
  const Bytes header_bytes = BytesAt(&header, header_size);
  header.IntegrityCheck.Header = -ByteSum(header_bytes);
  header.IntegrityCheck.File = (attributes & FFS_ATTRIB_CHECKSUM) != 0 ? -ByteSum(data) : FFS_FIXED_CHECKSUM;
  header.State = kValidFileState ^ kErasedFlashByte;

  const size_t offset = bytes_.size();
  Append(bytes_, header_bytes, data);
  bytes_.resize(AlignUp(bytes_.size(), kFileAlignment), kErasedFlashByte);
  return offset;
}

size_t VolumeBuilder::PadToPage(size_t data_offset) {
  const size_t without_padding = bytes_.size() + 2 * sizeof(EFI_FFS_FILE_HEADER) + data_offset;
  const size_t page = AlignUp(without_padding, EFI_PAGE_SIZE);
  AddFile({}, EFI_FV_FILETYPE_FFS_PAD, Blob(page - without_padding, kErasedFlashByte));
  return page;
}

Blob VolumeBuilder::Finish() const {
  VolumeHeader header{.fixed = {.FileSystemGuid = format_,
                                .FvLength = bytes_.size(),
                                .Signature = EFI_FVH_SIGNATURE,
                                .Attributes = EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS |
                                              EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_ERASE_POLARITY | EFI_FVB2_ALIGNMENT_4K,
                                .HeaderLength = sizeof(VolumeHeader),
                                .ExtHeaderOffset = sizeof(VolumeHeader) + sizeof(EFI_FFS_FILE_HEADER),
                                .Revision = EFI_FVH_REVISION},
                      .blocks = {1, static_cast<uint32_t>(bytes_.size())}};
  header.fixed.Checksum = -WordSum(BytesOf(header));
  Blob volume = bytes_;
  Store(volume, 0, header);
  return volume;
}

}  // namespace lumvo::tools::flash
