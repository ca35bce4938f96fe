// Loads an image as the firmware would, and makes the result its own file.
#include "tools/flash/in_place.h"

#include <memory>
#include <stdexcept>

#include "base/formats/pe_image.h"
#include "base/memory/sizes.h"

namespace lumvo::tools::flash {
namespace {

struct alignas(EFI_PAGE_SIZE) Page {
  uint8_t bytes[EFI_PAGE_SIZE];
};

template <class T>
T Checked(Result<T> result) {
  if (!result) throw std::runtime_error("not an image that can be loaded");
  return *result;
}

// Marks the image as one whose relocations were removed, and removes them from its directory.
void MarkFixed(const PeImage& image, MutableBytes memory) {
  const uint64_t file_header = Load<EFI_IMAGE_DOS_HEADER>(memory).e_lfanew + sizeof(uint32_t);
  auto header = Load<EFI_IMAGE_FILE_HEADER>(memory, file_header);
  header.Characteristics |= EFI_IMAGE_FILE_RELOCS_STRIPPED;
  Store(memory, file_header, header);
  if (image.relocations.Size == 0) return;
  const uint64_t directories =
      file_header + sizeof(header) + offsetof(EFI_IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes) + sizeof(uint32_t);
  if (Load<uint16_t>(memory, file_header + sizeof(header)) != EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC)
    throw std::runtime_error("only a 64-bit image can be fixed in place");
  Store(memory, directories + EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC * sizeof(EFI_IMAGE_DATA_DIRECTORY),
        EFI_IMAGE_DATA_DIRECTORY{});
}

}  // namespace

InPlaceImage::InPlaceImage(Bytes file, uint64_t address, Placement placement) {
  const PeImage image = Checked(ReadImageInfo(file));
  std::vector<Page> pages(PagesFor(image.image_size));
  LoadedPeImage loaded = Checked(LoadImageSections(image, MutableBytesOf(pages)));
  Checked(RelocatePeImage(loaded, address));

  const size_t table_offset = image.section_table.data() - file.data();
  for (size_t index = 0; index < image.SectionCount(); ++index) {
    auto section = image.Section(index);
    section.PointerToRawData = section.VirtualAddress;
    section.SizeOfRawData = section.VirtualSize;
    Store(loaded.memory, table_offset + index * sizeof(section), section);
  }
  if (placement == Placement::kFixed) MarkFixed(image, loaded.memory);
  Append(bytes_, loaded.memory);
  entry_point_ = address + loaded.entry_offset;
}

Bytes InPlaceImage::SectionNamed(std::string_view name) const {
  const PeImage image = Checked(ReadImageInfo(bytes_));
  for (size_t index = 0; index < image.SectionCount(); ++index) {
    const auto section = image.Section(index);
    const std::string_view padded(section.Name, sizeof(section.Name));
    if (padded.substr(0, padded.find('\0')) == name)
      return Whole().subspan(section.VirtualAddress, section.VirtualSize);
  }
  throw std::runtime_error("the image has no section " + std::string(name));
}

}  // namespace lumvo::tools::flash
