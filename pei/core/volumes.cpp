// Looking up volumes, files and sections.
#include "pei/core/volumes.h"

#include "base/formats/dependency.h"

namespace lumvo::pei::core {

VolumeRecord* FindVolumeOfFile(PeiFoundationRecord& record, EFI_PEI_FILE_HANDLE file) {
  VolumeRecord* innermost = nullptr;
  for (VolumeRecord& volume : record.volumes.View()) {
    const uint64_t start = AddressOf(volume.header);
    if (AddressOf(file) <= start || AddressOf(file) - start >= volume.size) continue;
    if (innermost == nullptr || start > AddressOf(innermost->header)) innermost = &volume;
  }
  return innermost;
}

VolumeRecord* FindVolumeByHandle(PeiFoundationRecord& record, EFI_PEI_FV_HANDLE handle) {
  for (VolumeRecord& volume : record.volumes.View()) {
    if (volume.handle == handle) return &volume;
  }
  return nullptr;
}

bool HasLaterMembers(const EFI_PEI_FIRMWARE_VOLUME_PPI& ppi) {
  return ppi.Signature == EFI_PEI_FIRMWARE_VOLUME_PPI_SIGNATURE && ppi.Revision == EFI_PEI_FIRMWARE_VOLUME_PPI_REVISION;
}

EFI_PEI_FILE_HANDLE NextFile(const VolumeRecord& volume, EFI_FV_FILETYPE type, EFI_PEI_FILE_HANDLE previous) {
  return EFI_ERROR(volume.ppi->FindFileByType(volume.ppi, type, volume.handle, &previous)) ? nullptr : previous;
}

Result<EFI_FV_FILE_INFO> InfoOfFile(PeiFoundationRecord& record, EFI_PEI_FILE_HANDLE file) {
  const VolumeRecord* volume = FindVolumeOfFile(record, file);
  if (volume == nullptr) return EFI_INVALID_PARAMETER;
  EFI_FV_FILE_INFO info;
  TRY(volume->ppi->GetFileInfo(volume->ppi, file, &info));
  return info;
}

Result<SectionContents> FindSection(PeiFoundationRecord& record, EFI_PEI_FILE_HANDLE file, EFI_SECTION_TYPE type,
                                    size_t instance) {
  const VolumeRecord* volume = FindVolumeOfFile(record, file);
  if (volume == nullptr) return EFI_NOT_FOUND;
  const EFI_PEI_FIRMWARE_VOLUME_PPI* ppi = volume->ppi;
  void* data = nullptr;
  uint32_t authentication = 0;
  if (HasLaterMembers(*ppi)) {
    TRY(ppi->FindSectionByType2(ppi, type, instance, file, &data, &authentication));
  } else {
    TRY(instance == 0 ? ppi->FindSectionByType(ppi, type, file, &data) : EFI_NOT_FOUND);
  }
  const auto section = FirmwareSection::Around(type, data);
  if (!section) return EFI_VOLUME_CORRUPTED;
  return SectionContents{section->data, authentication};
}

bool EvaluatePeiDepex(PeiFoundationRecord& record, EFI_PEI_FILE_HANDLE file) {
  const auto expression = FindSection(record, file, EFI_SECTION_PEI_DEPEX);
  if (!expression) return expression.error() == EFI_NOT_FOUND;
  return EvaluateDependency(expression->data,
                            [&](const EFI_GUID& ppi) { return record.ppis.LocatePpi(ppi) != nullptr; });
}

}  // namespace lumvo::pei::core
