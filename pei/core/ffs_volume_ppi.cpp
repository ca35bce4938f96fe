// The members of the core's firmware-volume PPIs. A volume's handle is its header, and so is a file's.
#include "pei/core/ffs_volume_ppi.h"

#include "base/formats/firmware_volume.h"
#include "pei/core/encapsulation.h"
#include "pei/core/volumes.h"

namespace lumvo::pei::core {
namespace {

using Self = const EFI_PEI_FIRMWARE_VOLUME_PPI*;

struct FfsVolumePpi : EFI_PEI_FIRMWARE_VOLUME_PPI {
  bool ServesFfs3;
};

bool ServesFfs3(Self self) { return static_cast<const FfsVolumePpi*>(self)->ServesFfs3; }

Result<FirmwareVolume> OpenVolume(Self self, const void* header, EFI_STATUS failure) {
  auto volume = FirmwareVolume::At(header);
  if (!volume) return failure;
  volume->SetServesFfs3(ServesFfs3(self));
  return volume;
}

struct KnownFile : FirmwareFile {
  uint32_t authentication;  // Of its volume.
};

Result<KnownFile> OpenFile(Self self, EFI_PEI_FILE_HANDLE handle, EFI_STATUS failure) {
  const VolumeRecord* volume = FindVolumeOfFile(PeiFoundationRecord::Current(), handle);
  if (volume == nullptr) return failure;
  const auto file = TRY(OpenVolume(self, volume->header, failure)).FileAt(handle);
  if (!file) return failure;
  return KnownFile{*file, volume->authentication};
}

bool MatchesType(EFI_FV_FILETYPE type, EFI_FV_FILETYPE wanted) {
  if (wanted == AnyDispatchableFileType) {
    return type == EFI_FV_FILETYPE_PEIM || type == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER ||
           type == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE;
  }
  return type != EFI_FV_FILETYPE_FFS_PAD && (wanted == EFI_FV_FILETYPE_ALL || wanted == type);
}

// The first file after the previous one, if there is any, that has the name or else the type.
EFI_PEI_FILE_HANDLE FindFileInVolume(Self self, const void* header, const EFI_GUID* name, EFI_FV_FILETYPE type,
                                     EFI_PEI_FILE_HANDLE previous) {
  const auto volume = OpenVolume(self, header, EFI_NOT_FOUND);
  if (!volume) return nullptr;
  const auto after = [&](const FirmwareFile& file) { return volume->FileAfter(file); };
  auto file = previous == nullptr ? volume->FirstFile() : volume->FileAt(previous).and_then(after);
  while (file && !(name != nullptr ? file->name == *name : MatchesType(file->type, type))) file = after(*file);
  return file ? reinterpret_cast<EFI_PEI_FILE_HANDLE>(file->whole.data()) : nullptr;
}

EFI_STATUS ProcessVolume(Self, const void* buffer, size_t size, EFI_PEI_FV_HANDLE* volume) {
  if (buffer == nullptr) return EFI_VOLUME_CORRUPTED;
  TRY(FirmwareVolume::Parse(BytesAt(buffer, size)));
  *volume = static_cast<EFI_PEI_FV_HANDLE>(buffer);
  return EFI_SUCCESS;
}

EFI_STATUS FindFileByType(Self self, EFI_FV_FILETYPE type, EFI_PEI_FV_HANDLE volume, EFI_PEI_FILE_HANDLE* file) {
  if (file == nullptr) return EFI_INVALID_PARAMETER;
  *file = FindFileInVolume(self, volume, nullptr, type, *file);
  return *file != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS FindFileByName(Self self, const EFI_GUID* name, EFI_PEI_FV_HANDLE* volume, EFI_PEI_FILE_HANDLE* file) {
  if (name == nullptr || volume == nullptr || file == nullptr) return EFI_INVALID_PARAMETER;
  *file = FindFileInVolume(self, *volume, name, EFI_FV_FILETYPE_ALL, nullptr);
  if (*volume != nullptr) return *file != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
  for (VolumeRecord known : PeiFoundationRecord::Current().volumes.View()) {
    if (known.handle == nullptr || EFI_ERROR(known.ppi->FindFileByName(known.ppi, name, &known.handle, file))) continue;
    *volume = known.handle;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

template <class Info>
EFI_STATUS GetFileInfo(Self self, EFI_PEI_FILE_HANDLE handle, Info* info) {
  if (info == nullptr) return EFI_INVALID_PARAMETER;
  const KnownFile file = TRY(OpenFile(self, handle, EFI_INVALID_PARAMETER));
  *info = {.FileName = file.name,
           .FileType = file.type,
           .FileAttributes = file.attributes,
           .Buffer = file.data.data(),
           .BufferSize = static_cast<uint32_t>(file.data.size())};
  if constexpr (std::is_same_v<Info, EFI_FV_FILE_INFO2>) info->AuthenticationStatus = file.authentication;
  return EFI_SUCCESS;
}

EFI_STATUS GetVolumeInfo(Self self, EFI_PEI_FV_HANDLE handle, EFI_FV_INFO* info) {
  if (info == nullptr) return EFI_INVALID_PARAMETER;
  const FirmwareVolume volume = TRY(OpenVolume(self, handle, EFI_INVALID_PARAMETER));
  *info = {volume.Header().Attributes, volume.Header().FileSystemGuid, volume.Name(), handle, volume.Whole().size()};
  return EFI_SUCCESS;
}

EFI_STATUS FindSectionByType2(Self self, EFI_SECTION_TYPE type, size_t instance, EFI_PEI_FILE_HANDLE handle,
                              void** data, uint32_t* authentication) {
  if (data == nullptr) return EFI_NOT_FOUND;
  const KnownFile file = TRY(OpenFile(self, handle, EFI_NOT_FOUND));
  const auto found = SearchSections(file.data, type, instance, ServesFfs3(self), [](const FirmwareSection& section) {
    return OpenEncapsulation(PeiFoundationRecord::Current(), section);
  });
  if (!found) return EFI_NOT_FOUND;
  *data = const_cast<uint8_t*>(found->data.data());
  if (authentication != nullptr) *authentication = found->authentication | file.authentication;
  return EFI_SUCCESS;
}

EFI_STATUS FindSectionByType(Self self, EFI_SECTION_TYPE type, EFI_PEI_FILE_HANDLE file, void** data) {
  return FindSectionByType2(self, type, 0, file, data, nullptr);
}

constexpr EFI_PEI_FIRMWARE_VOLUME_PPI kMembers{
    .ProcessVolume = ProcessVolume,
    .FindFileByType = FindFileByType,
    .FindFileByName = FindFileByName,
    .GetFileInfo = GetFileInfo<EFI_FV_FILE_INFO>,
    .GetVolumeInfo = GetVolumeInfo,
    .FindSectionByType = FindSectionByType,
    .GetFileInfo2 = GetFileInfo<EFI_FV_FILE_INFO2>,
    .FindSectionByType2 = FindSectionByType2,
    .Signature = EFI_PEI_FIRMWARE_VOLUME_PPI_SIGNATURE,
    .Revision = EFI_PEI_FIRMWARE_VOLUME_PPI_REVISION,
};
constexpr FfsVolumePpi kFfs2Ppi{kMembers, false};
constexpr FfsVolumePpi kFfs3Ppi{kMembers, true};
constexpr EFI_PEI_PPI_DESCRIPTOR kDescriptors[] = {{kLastPpi, &EFI_FIRMWARE_FILE_SYSTEM2_GUID, &kFfs2Ppi},
                                                   {kLastPpi, &EFI_FIRMWARE_FILE_SYSTEM3_GUID, &kFfs3Ppi}};

}  // namespace

void InstallFfsVolumePpis(PeiFoundationRecord& record) {
  for (const auto& descriptor : kDescriptors) Ignore(record.ppis.AddPpiDescriptors(record.heap, &descriptor));
}

void ReplaceFfsVolumePpis(PeiFoundationRecord& record) {
  for (const auto& descriptor : kDescriptors) {
    const EFI_PEI_PPI_DESCRIPTOR* old_descriptor = record.ppis.LocatePpi(*descriptor.Guid);
    if (!record.ppis.ReInstallPpi(old_descriptor, &descriptor)) continue;
    for (VolumeRecord& volume : record.volumes.View()) {
      if (volume.ppi == old_descriptor->Ppi) volume.ppi = static_cast<Self>(descriptor.Ppi);
    }
  }
}

}  // namespace lumvo::pei::core
