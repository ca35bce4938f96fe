// The walk over the files of a firmware volume.
#include "base/formats/firmware_volume.h"

#include <algorithm>

#include "base/memory/byte_reader.h"
#include "base/memory/sizes.h"

namespace lumvo::inline base {
namespace {

// The value of a field, moved to the bottom.
constexpr uint32_t FieldOf(uint32_t value, uint32_t mask) { return (value & mask) >> std::countr_zero(mask); }

bool IsLarge(const EFI_FFS_FILE_HEADER& header) { return (header.Attributes & FFS_ATTRIB_LARGE_FILE) != 0; }

size_t HeaderSize(const EFI_FFS_FILE_HEADER& header) {
  return IsLarge(header) ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
}

bool HoldsData(EFI_FFS_FILE_STATE state) { return state == EFI_FILE_DATA_VALID || state == EFI_FILE_MARKED_FOR_UPDATE; }

// The state and the file checksum change after the header is written, so its sum leaves them out.
bool HeaderChecksumHolds(const EFI_FFS_FILE_HEADER& header, const FirmwareFile& file) {
  const uint8_t sum = ByteSum(file.whole.first(HeaderSize(header)));
  return sum == static_cast<uint8_t>(header.State + header.IntegrityCheck.File);
}

bool FileChecksumHolds(const EFI_FFS_FILE_HEADER& header, const FirmwareFile& file) {
  if ((header.Attributes & FFS_ATTRIB_CHECKSUM) == 0) return header.IntegrityCheck.File == FFS_FIXED_CHECKSUM;
  return static_cast<uint8_t>(ByteSum(file.data) + header.IntegrityCheck.File) == 0;
}

EFI_FV_FILE_ATTRIBUTES ReportedAttributes(EFI_FFS_FILE_ATTRIBUTES file, EFI_FVB_ATTRIBUTES_2 volume) {
  static constexpr uint8_t kAlignmentLogarithms[2][8] = {{0, 4, 7, 9, 10, 12, 15, 16},
                                                         {17, 18, 19, 20, 21, 22, 23, 24}};
  return kAlignmentLogarithms[FieldOf(file, FFS_ATTRIB_DATA_ALIGNMENT_2)][FieldOf(file, FFS_ATTRIB_DATA_ALIGNMENT)] |
         ((file & FFS_ATTRIB_FIXED) != 0 ? EFI_FV_FILE_ATTRIB_FIXED : 0) |
         ((volume & EFI_FVB2_MEMORY_MAPPED) != 0 ? EFI_FV_FILE_ATTRIB_MEMORY_MAPPED : 0);
}

}  // namespace

uint8_t ByteSum(Bytes bytes) {
  uint8_t sum = 0;
  for (const uint8_t byte : bytes) sum += byte;
  return sum;
}

uint16_t WordSum(Bytes bytes) {
  uint16_t sum = 0;
  for (ByteReader reader(bytes); const auto word = reader.Read<uint16_t>();) sum += *word;
  return sum;
}

FirmwareVolume::FirmwareVolume(Bytes bytes)
    : bytes_(bytes), serves_ffs3_(Header().FileSystemGuid == EFI_FIRMWARE_FILE_SYSTEM3_GUID) {}

Result<FirmwareVolume> FirmwareVolume::Parse(Bytes bytes) {
  const auto header = TRY(ReadAt<EFI_FIRMWARE_VOLUME_HEADER>(bytes, 0, EFI_VOLUME_CORRUPTED));
  if (header.Signature != EFI_FVH_SIGNATURE || header.HeaderLength < sizeof(header)) return EFI_VOLUME_CORRUPTED;
  if (header.FvLength < header.HeaderLength || header.FvLength > bytes.size()) return EFI_VOLUME_CORRUPTED;
  const FirmwareVolume volume(bytes.first(header.FvLength));
  if (header.ExtHeaderOffset != 0 && volume.ExtendedHeader().empty()) return EFI_VOLUME_CORRUPTED;
  return volume;
}

Result<FirmwareVolume> FirmwareVolume::At(const void* header) {
  if (header == nullptr) return EFI_VOLUME_CORRUPTED;
  const Bytes fixed_part = BytesAt(header, sizeof(EFI_FIRMWARE_VOLUME_HEADER));
  return Parse(BytesAt(header, Load<EFI_FIRMWARE_VOLUME_HEADER>(fixed_part).FvLength));
}

// With its entries; empty when there is none.
Bytes FirmwareVolume::ExtendedHeader() const {
  const size_t offset = Header().ExtHeaderOffset;
  const auto header = ReadAt<EFI_FIRMWARE_VOLUME_EXT_HEADER>(bytes_, offset);
  if (offset == 0 || !header || header->ExtHeaderSize < sizeof(*header)) return {};
  return Slice(bytes_, offset, header->ExtHeaderSize).value_or(Bytes());
}

EFI_GUID FirmwareVolume::Name() const {
  const Bytes extended = ExtendedHeader();
  return extended.empty() ? EFI_GUID{} : Load<EFI_FIRMWARE_VOLUME_EXT_HEADER>(extended).FvName;
}

uint8_t FirmwareVolume::ErasedByte() const { return (Header().Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0; }

size_t FirmwareVolume::UsedSize() const {
  const Bytes extended = ExtendedHeader();
  size_t offset = sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER);
  while (const auto entry = ReadAt<EFI_FIRMWARE_VOLUME_EXT_ENTRY_USED_SIZE_TYPE>(extended, offset)) {
    if (entry->Hdr.ExtEntrySize < sizeof(entry->Hdr)) break;
    if (entry->Hdr.ExtEntryType == EFI_FV_EXT_TYPE_USED_SIZE_TYPE) {
      if (entry->UsedSize < Header().ExtHeaderOffset + extended.size() || entry->UsedSize > bytes_.size()) break;
      return entry->UsedSize;
    }
    offset += entry->Hdr.ExtEntrySize;
  }
  return bytes_.size();
}

uint64_t FirmwareVolume::Alignment() const {
  return std::max<uint64_t>(kFileAlignment, Bit(FieldOf(Header().Attributes, EFI_FVB2_ALIGNMENT)));
}

bool FirmwareVolume::IsVolumeAligned() const {
  return (Header().Attributes & EFI_FVB2_WEAK_ALIGNMENT) != 0 || IsAligned(AddressOf(bytes_.data()), Alignment());
}

EFI_FFS_FILE_STATE FirmwareVolume::StateOf(const EFI_FFS_FILE_HEADER& header) const {
  return std::bit_floor(static_cast<EFI_FFS_FILE_STATE>(header.State ^ ErasedByte()));
}

// The file whose header and size fit at an offset, whatever its state.
std::optional<FirmwareFile> FirmwareVolume::ParseFile(uint64_t offset) const {
  const auto header = ReadAt<EFI_FFS_FILE_HEADER>(bytes_, offset);
  if (!header) return std::nullopt;
  const uint64_t size =
      IsLarge(*header) ? ReadAt<uint64_t>(bytes_, offset + sizeof(*header)).value_or(0) : header->Size;
  const auto whole = Slice(bytes_, offset, size);
  if (!whole || size < HeaderSize(*header)) return std::nullopt;
  return FirmwareFile{.name = header->Name,
                      .type = header->Type,
                      .attributes = ReportedAttributes(header->Attributes, Header().Attributes),
                      .whole = *whole,
                      .data = whole->subspan(HeaderSize(*header))};
}

std::optional<FirmwareFile> FirmwareVolume::ValidFileFrom(uint64_t offset) const {
  while ((offset = AlignUp(offset, kFileAlignment)) + sizeof(EFI_FFS_FILE_HEADER) < bytes_.size()) {
    const auto header = Load<EFI_FFS_FILE_HEADER>(bytes_, offset);
    const EFI_FFS_FILE_STATE state = StateOf(header);
    if (state == EFI_FILE_HEADER_CONSTRUCTION || state == EFI_FILE_HEADER_INVALID) {
      offset += HeaderSize(header);
      continue;
    }
    const auto file = ParseFile(offset);
    if (!file) break;
    offset += file->whole.size();
    if (state == EFI_FILE_DELETED) continue;
    if (!HoldsData(state) || !HeaderChecksumHolds(header, *file)) break;
    if (IsLarge(header) && !serves_ffs3_) continue;
    if (!FileChecksumHolds(header, *file)) break;
    return file;
  }
  return std::nullopt;
}

std::optional<FirmwareFile> FirmwareVolume::FirstFile() const {
  const Bytes extended = ExtendedHeader();
  return ValidFileFrom(extended.empty() ? Header().HeaderLength : Header().ExtHeaderOffset + extended.size());
}

std::optional<FirmwareFile> FirmwareVolume::FileAfter(const FirmwareFile& file) const {
  return ValidFileFrom(file.whole.data() + file.whole.size() - bytes_.data());
}

std::optional<FirmwareFile> FirmwareVolume::FindFile(const EFI_GUID& name) const {
  auto file = FirstFile();
  while (file && file->name != name) file = FileAfter(*file);
  return file;
}

std::optional<FirmwareFile> FirmwareVolume::FileAt(const void* header) const {
  const auto file = ParseFile(AddressOf(header) - AddressOf(bytes_.data()));
  if (!file) return std::nullopt;
  const auto fields = Load<EFI_FFS_FILE_HEADER>(file->whole);
  if (!HoldsData(StateOf(fields)) || (IsLarge(fields) && !serves_ffs3_)) return std::nullopt;
  return file;
}

}  // namespace lumvo::inline base
