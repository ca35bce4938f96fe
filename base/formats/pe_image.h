// Checks, loads and relocates PE32, PE32+ and TE images: ReadImageInfo, then LoadImageSections, then RelocatePeImage.
// Nothing here allocates, and nothing leaves the file or the destination.
#pragma once

#include <string_view>

#include "base/memory/bytes.h"
#include "uefi/industry/pe_image.h"

namespace lumvo::inline base {

// What the headers of a well-formed image say.
struct PeImage {
  size_t SectionCount() const { return section_table.size() / sizeof(EFI_IMAGE_SECTION_HEADER); }
  EFI_IMAGE_SECTION_HEADER Section(size_t index) const {
    return Load<EFI_IMAGE_SECTION_HEADER>(section_table, index * sizeof(EFI_IMAGE_SECTION_HEADER));
  }

  // Where an address or file offset of the headers lies in the image or file as they are. One that lay in the stripped
  // part gives a huge offset.
  uint64_t OffsetOf(uint32_t address) const { return uint64_t{address} - stripped_size; }

  Bytes file;
  Bytes section_table;
  uint16_t machine;
  uint16_t subsystem;
  bool is_te;
  bool relocations_stripped;
  uint32_t stripped_size;      // How much shorter than its PE image a TE image is, at its start.
  uint32_t section_alignment;  // A power of two; 1 for TE.
  uint32_t size_of_headers;
  uint32_t entry_point;
  uint64_t image_size;      // The memory that it needs.
  uint64_t linked_address;  // Of its first byte.
  uint32_t image_base_offset;
  uint32_t image_base_size;
  uint32_t extended_dll_characteristics;
  EFI_IMAGE_DATA_DIRECTORY relocations;
  EFI_IMAGE_DATA_DIRECTORY resources;
  EFI_IMAGE_DATA_DIRECTORY security;
  EFI_IMAGE_DATA_DIRECTORY debug;
  EFI_IMAGE_DEBUG_DIRECTORY_ENTRY code_view;  // All zero when there is none.
};

// An image in memory; it no longer needs its file.
struct LoadedPeImage {
  uint64_t Address() const { return AddressOf(memory.data()); }
  uint64_t EntryPoint() const { return Address() + entry_offset; }

  // Room for this many values always suffices as fix-up data.
  size_t FixupCount() const { return relocations.Size / sizeof(uint16_t); }

  MutableBytes memory;
  uint64_t entry_offset;
  uint64_t linked_address;  // The address that it is now right for.
  MutableBytes image_base;  // That field of the header.
  uint32_t stripped_size;
  bool relocations_stripped;
  EFI_IMAGE_DATA_DIRECTORY relocations;
  Bytes hii_resource;           // Empty when there is none.
  std::string_view debug_name;  // The same.
};

// EFI_UNSUPPORTED for anything but a well-formed image for x64, IA32, AArch64 or EBC.
Result<PeImage> ReadImageInfo(Bytes file);

// The same without looking past the headers, for an image that is already loaded.
Result<PeImage> ReadImageHeaders(Bytes bytes);

// Lays the image out at the start of the destination. That may be the file itself when its offsets equal its addresses.
Result<LoadedPeImage> LoadImageSections(const PeImage& image, MutableBytes destination);

// The name of the debug file of an image in memory; empty or a failure when it has none.
Result<std::string_view> DebugNameOfLoadedImage(Bytes memory);

// Makes the image right for the target address: its own, unless it will be moved. Fix-up data, if given, receives the
// value of every relocated field.
Result<void> RelocatePeImage(LoadedPeImage& image, uint64_t target, std::span<uint64_t> fixups = {});

// Makes an image that has been running right for its virtual address. A field that no longer holds the value in the
// fix-up data has been changed by the image, and stays as it is.
Result<void> RelocateRunningImage(const LoadedPeImage& image, uint64_t target, std::span<const uint64_t> fixups);

}  // namespace lumvo::inline base
