// The core's load-file PPI: where an image runs, and loading it there.
#include "pei/core/image_loader.h"

#include "base/formats/pe_image.h"
#include "base/memory/sizes.h"
#include "pei/core/volumes.h"
#include "uefi/ppi/load_file.h"

namespace lumvo::pei::core {
namespace {

// On resume there is only a small reserve, and the PEI volume's own memory is kept from the operating system.
bool RunsInPlace(const HobHeap& heap, const PeImage& image, EFI_FV_FILETYPE type) {
  const bool is_pei_code =
      type == EFI_FV_FILETYPE_PEI_CORE || type == EFI_FV_FILETYPE_PEIM || type == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER;
  return image.relocations_stripped || !heap.MemoryInUse || (heap.IsResuming() && is_pei_code);
}

Result<LoadedPeImage> LoadAt(const PeImage& image, const void* address, size_t size) {
  LoadedPeImage loaded = TRY(LoadImageSections(image, MutableBytesAt(const_cast<void*>(address), size)));
  TRY(RelocatePeImage(loaded, loaded.Address()));
  if (image.machine != EFI_IMAGE_MACHINE_X64 && image.machine != EFI_IMAGE_MACHINE_IA32) return EFI_UNSUPPORTED;
  return loaded;
}

Result<LoadedPeImage> LoadInPlace(const PeImage& image) { return LoadAt(image, image.file.data(), image.file.size()); }

// A TE image starts as far into its pages as it was stripped, so that its sections keep their alignment.
Result<LoadedPeImage> LoadIntoPages(HobHeap& heap, const PeImage& image) {
  const uint64_t slack = image.section_alignment > EFI_PAGE_SIZE ? image.section_alignment : 0;
  const size_t pages = PagesFor(image.stripped_size + image.image_size + slack);
  const auto base = heap.AllocatePages(EfiBootServicesCode, pages);
  if (!base) return image.linked_address == AddressOf(image.file.data()) ? LoadInPlace(image) : EFI_OUT_OF_RESOURCES;
  const auto loaded =
      LoadAt(image, PointerAt(AlignUp(*base, image.section_alignment) + image.stripped_size), image.image_size);
  if (!loaded) Ignore(heap.FreePages(*base, pages));
  return loaded;
}

EFI_STATUS CoreLoadFile(const EFI_PEI_LOAD_FILE_PPI*, EFI_PEI_FILE_HANDLE file, EFI_PHYSICAL_ADDRESS* address,
                        uint64_t* size, EFI_PHYSICAL_ADDRESS* entry_point, uint32_t* authentication) {
  auto& record = PeiFoundationRecord::Current();
  *entry_point = 0;
  *authentication = 0;
  const auto terse = FindSection(record, file, EFI_SECTION_TE);
  const SectionContents section = TRY(terse ? terse : FindSection(record, file, EFI_SECTION_PE32));
  const PeImage image = TRY(ReadImageInfo(section.data));
  const bool in_place = RunsInPlace(record.heap, image, TRY(InfoOfFile(record, file)).FileType);
  const LoadedPeImage loaded = TRY(in_place ? LoadInPlace(image) : LoadIntoPages(record.heap, image));
  if (address != nullptr) *address = loaded.Address();
  if (size != nullptr) *size = loaded.memory.size();
  *entry_point = loaded.EntryPoint();
  *authentication = section.authentication;
  return EFI_SUCCESS;
}

constexpr EFI_PEI_LOAD_FILE_PPI kLoadFilePpi{CoreLoadFile};
constexpr EFI_PEI_PPI_DESCRIPTOR kLoadFileDescriptor{kLastPpi, &EFI_PEI_LOAD_FILE_PPI::kGuid, &kLoadFilePpi};

}  // namespace

void InstallLoadFilePpi(PeiFoundationRecord& record) {
  const EFI_PEI_PPI_DESCRIPTOR* earlier = std::exchange(record.load_file, &kLoadFileDescriptor);
  Ignore(earlier == nullptr ? record.ppis.AddPpiDescriptors(record.heap, record.load_file)
                            : record.ppis.ReInstallPpi(earlier, record.load_file));
}

Result<LoadedModule> LoadModuleImage(PeiFoundationRecord& record, EFI_PEI_FILE_HANDLE file, LoadMode mode) {
  using Ppi = EFI_PEI_LOAD_FILE_PPI;
  for (size_t instance = 0; const auto* ppi = record.ppis.Find<Ppi>(Ppi::kGuid, instance); ++instance) {
    EFI_PHYSICAL_ADDRESS address = 0;
    uint64_t size = 0;
    LoadedModule module{};
    if (EFI_ERROR(ppi->LoadFile(ppi, file, &address, &size, &module.entry_point, &module.authentication))) continue;
    const PeImage image = TRY(ReadImageHeaders(BytesAt(PointerAt(address), size)));
    const bool cannot_move = image.is_te ? image.relocations.Size == 0 : image.relocations_stripped;
    if (image.machine != EFI_IMAGE_MACHINE_X64 || (mode == LoadMode::kShadow && cannot_move)) return EFI_UNSUPPORTED;
    return module;
  }
  return EFI_NOT_FOUND;
}

}  // namespace lumvo::pei::core
