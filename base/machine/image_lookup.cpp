// Searches memory downwards for something that looks like an image's header.
#include "base/machine/image_lookup.h"

#include <algorithm>

#include "base/memory/bytes.h"
#include "base/memory/sizes.h"
#include "uefi/industry/pe_image.h"

namespace lumvo::inline base {
namespace {

constexpr uint64_t kHeaderAlignment = 4;
constexpr uint16_t kKnownMachines[] = {EFI_IMAGE_MACHINE_IA32,    EFI_IMAGE_MACHINE_IA64,
                                       EFI_IMAGE_MACHINE_EBC,     EFI_IMAGE_MACHINE_X64,
                                       EFI_IMAGE_MACHINE_AARCH64, EFI_IMAGE_MACHINE_ARMTHUMB_MIXED};
constexpr struct {
  uint32_t signature;
  size_t name_offset;
} kCodeViewForms[] = {{"MTOC"_signature, 20}, {"RSDS"_signature, 24}, {"NB10"_signature, 16}};

template <class T>
T Peek(uint64_t address) {
  return Load<T>(BytesAt(PointerAt(address), sizeof(T)));
}

// The addresses in an image count from `origin`, which for a TE image lies before its first byte.
const char* DebugNameOf(uint64_t origin, EFI_IMAGE_DATA_DIRECTORY directory) {
  using Entry = EFI_IMAGE_DEBUG_DIRECTORY_ENTRY;
  for (size_t index = 0; directory.VirtualAddress != 0 && index < directory.Size / sizeof(Entry); ++index) {
    const auto entry = Peek<Entry>(origin + directory.VirtualAddress + index * sizeof(Entry));
    if (entry.Type != EFI_IMAGE_DEBUG_TYPE_CODEVIEW || entry.SizeOfData == 0) continue;
    const uint64_t record = origin + entry.RVA;
    for (const auto& form : kCodeViewForms) {
      if (Peek<uint32_t>(record) == form.signature) return PointerAt<const char>(record + form.name_offset);
    }
    break;
  }
  return nullptr;
}

template <class OptionalHeader>
ImageInMemory DescribePeImage(uint64_t base, uint64_t optional_header) {
  const auto header = Peek<OptionalHeader>(optional_header);
  ImageInMemory image{base, base + header.AddressOfEntryPoint, nullptr};
  if (header.NumberOfRvaAndSizes > EFI_IMAGE_DIRECTORY_ENTRY_DEBUG) {
    const uint64_t directory = sizeof(header) + EFI_IMAGE_DIRECTORY_ENTRY_DEBUG * sizeof(EFI_IMAGE_DATA_DIRECTORY);
    image.debug_name = DebugNameOf(base, Peek<EFI_IMAGE_DATA_DIRECTORY>(optional_header + directory));
  }
  return image;
}

std::optional<ImageInMemory> PeImageAt(uint64_t base, uint64_t address) {
  const uint64_t signature = base + Peek<uint16_t>(base + offsetof(EFI_IMAGE_DOS_HEADER, e_lfanew));
  if (signature == base || signature >= address || Peek<uint32_t>(signature) != EFI_IMAGE_NT_SIGNATURE) return {};
  const uint64_t optional_header = signature + sizeof(EFI_IMAGE_NT_SIGNATURE) + sizeof(EFI_IMAGE_FILE_HEADER);
  if (Peek<uint16_t>(optional_header) == EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    return DescribePeImage<EFI_IMAGE_OPTIONAL_HEADER32>(base, optional_header);
  }
  return DescribePeImage<EFI_IMAGE_OPTIONAL_HEADER64>(base, optional_header);
}

std::optional<ImageInMemory> TeImageAt(uint64_t base) {
  const auto header = Peek<EFI_TE_IMAGE_HEADER>(base);
  if (!std::ranges::contains(kKnownMachines, header.Machine)) return {};
  const uint64_t origin = base + sizeof(header) - header.StrippedSize;
  return ImageInMemory{base, origin + header.AddressOfEntryPoint,
                       DebugNameOf(origin, header.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG])};
}

}  // namespace

std::optional<ImageInMemory> FindImageAround(uint64_t address) {
  for (uint64_t base = AlignDown(address, kHeaderAlignment); base != 0; base -= kHeaderAlignment) {
    const auto signature = Peek<uint16_t>(base);
    std::optional<ImageInMemory> image;
    if (signature == EFI_IMAGE_DOS_SIGNATURE) image = PeImageAt(base, address);
    if (signature == EFI_TE_IMAGE_HEADER_SIGNATURE) image = TeImageAt(base);
    if (image) return image;
  }
  return {};
}

}  // namespace lumvo::inline base
