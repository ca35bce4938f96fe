// Lays a PE image out in pages and relocates it.
#include "firmware_core/dxe/image_memory.h"

#include "base/memory/byte_reader.h"
#include "firmware_core/dxe/pool.h"

namespace lumvo::firmware_core::dxe {
namespace {

struct Subsystem {
  uint16_t number;
  EFI_MEMORY_TYPE code_type;
  EFI_MEMORY_TYPE data_type;
};

constexpr Subsystem kSubsystems[] = {
    {EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION, EfiLoaderCode, EfiLoaderData},
    {EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER, EfiBootServicesCode, EfiBootServicesData},
    {EFI_IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER, EfiRuntimeServicesCode, EfiRuntimeServicesData},
};

Result<Subsystem> SubsystemOf(const PeImage& image) {
  const auto* found = std::ranges::find(kSubsystems, image.subsystem, &Subsystem::number);
  if (image.machine != EFI_IMAGE_MACHINE_X64 || found == std::end(kSubsystems)) return EFI_UNSUPPORTED;
  return *found;
}

// Pages are aligned to their size; a stricter alignment takes spare ones.
Result<Pages> AllocateFor(const PeImage& image, EFI_MEMORY_TYPE type) {
  if (!image.relocations_stripped) {
    return Pages::Allocate(image.image_size + AlignUp(image.section_alignment, EFI_PAGE_SIZE) - EFI_PAGE_SIZE, type);
  }
  EFI_PHYSICAL_ADDRESS address = image.linked_address;
  if (EFI_ERROR(BootServices().AllocatePages(AllocateAddress, type, PagesFor(image.image_size), &address))) {
    return EFI_OUT_OF_RESOURCES;
  }
  return Pages::Adopt(MutableBytesAt(PointerAt(address), image.image_size));
}

Result<LoadedPeImage> LayOut(const PeImage& image, const Pages& pages) {
  const uint64_t gap = AlignUp(pages.Address(), image.section_alignment) - pages.Address();
  const auto loaded = LoadImageSections(image, TRY(Slice(pages.View(), gap, image.image_size, EFI_LOAD_ERROR)));
  if (!loaded) return EFI_LOAD_ERROR;
  return loaded;
}

// The runtime services relocate such an image once more, from a note of what its fields held at first.
Result<void> RelocateForRuntime(ImageMemory& memory) {
  const size_t count = memory.image.FixupCount();
  memory.fixups = TRY(Pages::Allocate(count * sizeof(uint64_t), EfiRuntimeServicesData));
  const std::span fixups(PointerAt<uint64_t>(memory.fixups.Address()), count);
  TRY(RelocatePeImage(memory.image, memory.image.Address(), fixups));
  memory.runtime_entry = TRY(MakeRuntimeBox<runtime::RuntimeImage>());
  memory.runtime_entry->image = memory.image;
  memory.runtime_entry->fixups = fixups;
  return {};
}

// A file that begins like an image is a damaged one.
Result<PeImage> ReadHeaders(Bytes file) {
  const auto image = ReadImageInfo(file);
  if (image) return image;
  const auto signature = ReadAt<uint16_t>(file, 0).value_or(0);
  return signature == EFI_IMAGE_DOS_SIGNATURE ? EFI_LOAD_ERROR : EFI_UNSUPPORTED;
}

}  // namespace

Result<ImageMemory> ImageMemory::Load(Bytes file) {
  const PeImage headers = TRY(ReadHeaders(file));
  const Subsystem subsystem = TRY(SubsystemOf(headers));
  ImageMemory memory{.pages = TRY(AllocateFor(headers, subsystem.code_type)),
                     .linked_address = headers.linked_address,
                     .is_application = subsystem.number == EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION,
                     .code_type = subsystem.code_type,
                     .data_type = subsystem.data_type};
  memory.image = TRY(LayOut(headers, memory.pages));
  if (subsystem.number == EFI_IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER) {
    TRY(RelocateForRuntime(memory));
  } else {
    TRY(RelocatePeImage(memory.image, memory.image.Address()));
  }
  return memory;
}

}  // namespace lumvo::firmware_core::dxe
