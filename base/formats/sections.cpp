// The walk over a stream of sections.
#include "base/formats/sections.h"

#include "base/memory/byte_reader.h"
#include "base/memory/sizes.h"

namespace lumvo::inline base {
namespace {

// Bounds the stack that a file can make us use.
constexpr int kDeepestNesting = 8;

struct Search {
  std::optional<SectionContents> In(Bytes stream, int depth) {
    for (size_t offset = 0; offset < stream.size();) {
      const auto section = FirmwareSection::Parse(stream.subspan(offset));
      if (!section) break;
      offset += AlignUp(section->whole.size(), kSectionAlignment);
      if (section->IsLarge() && !serves_ffs3) continue;
      if (section->type == type && to_skip-- == 0) return SectionContents{.data = section->data};
      if (const auto found = Inside(*section, depth)) return found;
    }
    return std::nullopt;
  }

  std::optional<SectionContents> Inside(const FirmwareSection& section, int depth) {
    const bool encapsulates = section.type == EFI_SECTION_GUID_DEFINED || section.type == EFI_SECTION_COMPRESSION;
    if (!encapsulates || depth == kDeepestNesting) return std::nullopt;
    const auto contents = open(section);
    if (!contents) return std::nullopt;
    auto found = In(contents->data, depth + 1);
    if (found) found->authentication |= contents->authentication;
    return found;
  }

  EFI_SECTION_TYPE type;
  size_t to_skip;
  bool serves_ffs3;
  SectionOpener open;
};

template <class Header>
const void* HeaderBefore(const void* data) {
  return static_cast<const uint8_t*>(data) - sizeof(Header);
}

EFI_COMMON_SECTION_HEADER CommonHeaderAt(const void* header) {
  return Load<EFI_COMMON_SECTION_HEADER>(BytesAt(header, sizeof(EFI_COMMON_SECTION_HEADER)));
}

}  // namespace

std::optional<FirmwareSection> FirmwareSection::Parse(Bytes bytes) {
  ByteReader reader(bytes);
  const auto header = reader.Read<EFI_COMMON_SECTION_HEADER>();
  if (!header) return std::nullopt;
  const size_t size = header->Size == EFI_SECTION_SIZE_EXTENDED ? reader.Read<uint32_t>().value_or(0) : header->Size;
  if (size < reader.Position() || size > bytes.size()) return std::nullopt;
  const Bytes whole = bytes.first(size);
  return FirmwareSection{static_cast<EFI_SECTION_TYPE>(header->Type), whole, whole.subspan(reader.Position())};
}

std::optional<FirmwareSection> FirmwareSection::At(const void* header) { return Parse(BytesAt(header, UINT32_MAX)); }

// Where the short header has its type, the long one has the top byte of the size. To look like the type of an image, a
// volume or raw data, that size would have to be 256 MiB or more.
std::optional<FirmwareSection> FirmwareSection::Around(EFI_SECTION_TYPE type, const void* data) {
  const void* header = HeaderBefore<EFI_COMMON_SECTION_HEADER>(data);
  if (CommonHeaderAt(header).Type != type) header = HeaderBefore<EFI_COMMON_SECTION_HEADER2>(data);
  const auto section = At(header);
  if (!section || section->type != type || section->data.data() != data) return std::nullopt;
  return section;
}

std::optional<GuidedSection> GuidedSection::Parse(const FirmwareSection& section) {
  const auto header = ReadAt<EFI_GUID_DEFINED_SECTION>(section.data, 0);
  if (section.type != EFI_SECTION_GUID_DEFINED || !header) return std::nullopt;
  const size_t headers_size = section.whole.size() - section.data.size() + sizeof(*header);
  if (header->DataOffset < headers_size || header->DataOffset > section.whole.size()) return std::nullopt;
  return GuidedSection{header->SectionDefinitionGuid, header->Attributes, section.whole.subspan(header->DataOffset)};
}

std::optional<SectionContents> GuidedSection::AsItStands() const {
  if ((attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) != 0) return std::nullopt;
  const bool is_signed = (attributes & EFI_GUIDED_SECTION_AUTH_STATUS_VALID) != 0;
  return SectionContents{data, is_signed ? EFI_AUTH_STATUS_IMAGE_SIGNED | EFI_AUTH_STATUS_NOT_TESTED : 0};
}

std::optional<SectionContents> SearchSections(Bytes stream, EFI_SECTION_TYPE type, size_t instance, bool serves_ffs3,
                                              SectionOpener open) {
  return Search{type, instance, serves_ffs3, open}.In(stream, 0);
}

}  // namespace lumvo::inline base
