// Fills the two volumes, and lays them out in the flash with the reset code.
#include "tools/flash/packer.h"

#include <lz4hc.h>

#include <format>
#include <ranges>

#include "base/formats/lz4.h"
#include "base/memory/sizes.h"
#include "tools/flash/in_place.h"
#include "uefi/lumvo/variable_store.h"
#include "uefi/pi/dependency.h"

namespace lumvo::tools::flash {
namespace {

using firmware_core::reset::kCodeFlashArea;

constexpr uint8_t kNeedsNothing[] = {EFI_DEP_TRUE, EFI_DEP_END};

bool IsPei(const Entry& entry) {
  return entry.type == EFI_FV_FILETYPE_SECURITY_CORE || entry.type == EFI_FV_FILETYPE_PEI_CORE ||
         entry.type == EFI_FV_FILETYPE_PEIM || entry.type == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE;
}

bool IsDxe(const Entry& entry) { return !IsPei(entry); }

void CheckFits(std::string_view what, size_t size, size_t room) {
  if (size > room) throw std::runtime_error(std::format("{} is {} bytes too large", what, size - room));
}

Blob Pack(Bytes data) {
  const int size = static_cast<int>(data.size());
  std::vector<char> block(LZ4_compressBound(size));
  block.resize(LZ4_compress_HC(reinterpret_cast<const char*>(data.data()), block.data(), size,
                               static_cast<int>(block.size()), LZ4HC_CLEVEL_MAX));
  Blob packed;
  Append(packed, static_cast<uint32_t>(size), block);
  return packed;
}

void AddAprioriFile(VolumeBuilder& volume, const EFI_GUID& name, auto entries) {
  std::vector<EFI_GUID> names;
  for (const Entry& entry : entries) {
    if (entry.first) names.push_back(entry.file_name);
  }
  if (!names.empty()) volume.AddFile(name, EFI_FV_FILETYPE_FREEFORM, MakeSection(EFI_SECTION_RAW, BytesOf(names)));
}

}  // namespace

Blob Packer::ReadInput(const std::string& name) const {
  for (const auto& folder : folders_) {
    if (exists(folder / name)) return ReadFile(folder / name);
  }
  throw std::runtime_error(std::format("cannot find {}", name));
}

// Everything but the image, which comes last so that finding these never unpacks it. The name is padded so that the
// data of the next section starts at a multiple of 8.
Blob Packer::LeadingSections(const Entry& entry) const {
  Blob sections;
  if (!entry.dependency.empty()) {
    sections = MakeSection(IsPei(entry) ? EFI_SECTION_PEI_DEPEX : EFI_SECTION_DXE_DEPEX, entry.dependency);
  } else if (entry.type == EFI_FV_FILETYPE_DRIVER) {
    sections = MakeSection(EFI_SECTION_DXE_DEPEX, kNeedsNothing);
  }
  for (const std::string& file : entry.raw_files)
    AppendSection(sections, MakeSection(EFI_SECTION_RAW, ReadInput(file)));

  std::u16string name(entry.name.begin(), entry.name.end());
  do {
    name.push_back(u'\0');
  } while (!IsAligned(AlignUp(sections.size(), kSectionAlignment) + BytesOf(name).size(), kFileAlignment));
  AppendSection(sections, MakeSection(EFI_SECTION_USER_INTERFACE, BytesOf(name)));
  return sections;
}

// An image is relocated here already to where it will lie, which leaves the PEI core nothing to change. A module
// that runs only once permanent memory is there also loses its relocations, so that the core runs it in place
// rather than copy it into that memory: the volume lies in memory already. The others keep them, since they may ask
// to be moved there, as the core moves itself.
void Packer::AddPeiFile(VolumeBuilder& volume, uint64_t address, const Entry& entry) {
  Blob sections = LeadingSections(entry);
  const uint64_t contents_address = address + volume.PadToPage(sections.size() + sizeof(EFI_COMMON_SECTION_HEADER));
  if (entry.type == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
    AppendSection(sections, MakeSection(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, PeiVolume(entry.name, contents_address)));
  } else {
    using enum InPlaceImage::Placement;
    const InPlaceImage image(ReadImage(entry), contents_address, entry.needs_memory ? kFixed : kMovable);
    if (entry.type == EFI_FV_FILETYPE_SECURITY_CORE) {
      map_.reset_entry = image.EntryPoint();
      Append(reset_vector_, image.SectionNamed(".vector"));
    }
    if (entry.type == EFI_FV_FILETYPE_PEI_CORE) map_.pei_core_entry = image.EntryPoint();
    AppendSection(sections, MakeSection(EFI_SECTION_PE32, image.Whole()));
  }
  volume.AddFile(entry.file_name, entry.type, sections);
}

// The outermost volume has no name in the list.
Blob Packer::PeiVolume(const std::string& name, uint64_t address) {
  auto entries =
      entries_ | std::views::filter([&](const Entry& entry) { return IsPei(entry) && entry.parent == name; });
  VolumeBuilder volume(GuidFromName("PEI volume " + name));
  AddAprioriFile(volume, PEI_APRIORI_FILE_NAME_GUID, entries);
  for (const Entry& entry : entries) AddPeiFile(volume, address, entry);
  return volume.Finish();
}

// Most boots start no application of the flash, so each stays packed until it is loaded.
void Packer::AddDxeFile(VolumeBuilder& volume, const Entry& entry) const {
  Blob image = MakeSection(EFI_SECTION_PE32, ReadImage(entry));
  if (entry.type == EFI_FV_FILETYPE_APPLICATION) {
    image = MakeGuidedSection(kLz4SectionGuid, EFI_GUIDED_SECTION_PROCESSING_REQUIRED, Pack(image));
  }
  volume.AddFile(entry.file_name, entry.type, JoinSections({LeadingSections(entry), image}));
}

Blob Packer::DxeVolume() const {
  auto entries = entries_ | std::views::filter(IsDxe);
  VolumeBuilder volume(GuidFromName("DXE volume"));
  AddAprioriFile(volume, EFI_APRIORI_GUID, entries);
  for (const Entry& entry : entries) AddDxeFile(volume, entry);
  return volume.Finish();
}

Blob Packer::CodeFlash() {
  const Blob pei_volume = PeiVolume("", kPeiVolumeArea.base);
  const Blob dxe_volume = DxeVolume();
  const Blob packed_dxe_volume = Pack(dxe_volume);
  if (map_.reset_entry == 0 || map_.pei_core_entry == 0)
    throw std::runtime_error("the reset code or PEI core is missing");
  CheckFits("the PEI volume", pei_volume.size(), kPeiVolumeArea.size);
  CheckFits("the DXE volume", dxe_volume.size(), kDxeVolumeArea.size);
  map_.pei_volume_size = static_cast<uint32_t>(pei_volume.size());
  map_.packed_dxe_volume_size = static_cast<uint32_t>(packed_dxe_volume.size());

  Blob flash;
  Append(flash, map_, pei_volume, packed_dxe_volume);
  const size_t room = kCodeFlashArea.size - reset_vector_.size();
  CheckFits("what the flash holds", flash.size(), room);
  flash.resize(room, kErasedFlashByte);
  Append(flash, reset_vector_);
  return flash;
}

}  // namespace lumvo::tools::flash
