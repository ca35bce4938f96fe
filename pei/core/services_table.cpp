// The members of the services table: each checks its pointers, finds the core's record and passes the call on.
#include "pei/core/services_table.h"

#include "pei/core/dispatcher.h"
#include "pei/core/platform_calls.h"
#include "pei/core/volumes.h"
#include "uefi/ppi/cpu_io.h"
#include "uefi/ppi/pci_config.h"

namespace lumvo::pei::core {
namespace {

using Services = const EFI_PEI_SERVICES**;
using Record = PeiFoundationRecord;
using VolumePpi = const EFI_PEI_FIRMWARE_VOLUME_PPI*;

HobHeap& HeapOf(Services services) { return Record::From(services).heap; }

EFI_STATUS InstallPpi(Services services, const EFI_PEI_PPI_DESCRIPTOR* list) {
  return Record::From(services).ppis.AddPpiDescriptors(HeapOf(services), list).Status();
}

EFI_STATUS ReInstallPpi(Services services, const EFI_PEI_PPI_DESCRIPTOR* old_ppi,
                        const EFI_PEI_PPI_DESCRIPTOR* new_ppi) {
  return Record::From(services).ppis.ReInstallPpi(old_ppi, new_ppi).Status();
}

EFI_STATUS LocatePpi(Services services, const EFI_GUID* guid, size_t instance,
                     const EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi) {
  const EFI_PEI_PPI_DESCRIPTOR* found = Record::From(services).ppis.LocatePpi(*guid, instance);
  if (found == nullptr) return EFI_NOT_FOUND;
  if (descriptor != nullptr) *descriptor = found;
  if (ppi != nullptr) *ppi = const_cast<void*>(found->Ppi);
  return EFI_SUCCESS;
}

EFI_STATUS NotifyPpi(Services services, const EFI_PEI_NOTIFY_DESCRIPTOR* list) {
  return Record::From(services).ppis.AddNotifyDescriptors(HeapOf(services), list).Status();
}

EFI_STATUS GetBootMode(Services services, EFI_BOOT_MODE* mode) {
  if (mode == nullptr) return EFI_INVALID_PARAMETER;
  *mode = HeapOf(services).Handoff().BootMode;
  return EFI_SUCCESS;
}

EFI_STATUS SetBootMode(Services services, EFI_BOOT_MODE mode) {
  HeapOf(services).Handoff().BootMode = mode;
  return EFI_SUCCESS;
}

EFI_STATUS GetHobList(Services services, void** list) {
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  *list = &HeapOf(services).Handoff();
  return EFI_SUCCESS;
}

EFI_STATUS CreateHob(Services services, uint16_t type, uint16_t length, void** hob) {
  if (hob == nullptr) return EFI_INVALID_PARAMETER;
  *hob = TRY(HeapOf(services).CreateHob(type, length));
  return EFI_SUCCESS;
}

EFI_STATUS InstallPeiMemory(Services services, EFI_PHYSICAL_ADDRESS base, uint64_t length) {
  HeapOf(services).InstallPeiMemory(base, length);
  return EFI_SUCCESS;
}

EFI_STATUS AllocatePages(Services services, EFI_MEMORY_TYPE type, size_t pages, EFI_PHYSICAL_ADDRESS* address) {
  if (address == nullptr) return EFI_INVALID_PARAMETER;
  *address = TRY(HeapOf(services).AllocatePages(type, pages));
  return EFI_SUCCESS;
}

EFI_STATUS FreePages(Services services, EFI_PHYSICAL_ADDRESS address, size_t pages) {
  return HeapOf(services).FreePages(address, pages).Status();
}

EFI_STATUS AllocatePool(Services services, size_t size, void** buffer) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  *buffer = nullptr;
  *buffer = TRY(HeapOf(services).AllocatePool(size));
  return EFI_SUCCESS;
}

void CopyMem(void* destination, const void* source, size_t size) {
  MemoryMove(MutableBytesAt(destination, size), BytesAt(source, size));
}

void SetMem(void* buffer, size_t size, uint8_t value) { MemoryFill(MutableBytesAt(buffer, size), value); }

Result<VolumePpi> PpiOf(const VolumeRecord* volume, EFI_STATUS unknown) {
  if (volume == nullptr) return unknown;
  return volume->ppi;
}

EFI_STATUS FfsFindNextVolume(Services services, size_t instance, EFI_PEI_FV_HANDLE* volume) {
  if (volume == nullptr) return EFI_INVALID_PARAMETER;
  const auto& volumes = Record::From(services).volumes;
  *volume = instance < volumes.count ? volumes[instance].handle : nullptr;
  return instance < volumes.count ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS FfsFindNextFile(Services services, EFI_FV_FILETYPE type, EFI_PEI_FV_HANDLE volume,
                           EFI_PEI_FILE_HANDLE* file) {
  const VolumePpi ppi = TRY(PpiOf(FindVolumeByHandle(Record::From(services), volume), EFI_NOT_FOUND));
  return ppi->FindFileByType(ppi, type, volume, file);
}

EFI_STATUS FfsFindFileByName(const EFI_GUID* name, EFI_PEI_FV_HANDLE volume, EFI_PEI_FILE_HANDLE* file) {
  if (name == nullptr || volume == nullptr || file == nullptr) return EFI_INVALID_PARAMETER;
  const VolumePpi ppi = TRY(PpiOf(FindVolumeByHandle(Record::Current(), volume), EFI_NOT_FOUND));
  return ppi->FindFileByName(ppi, name, &volume, file);
}

EFI_STATUS FfsGetVolumeInfo(EFI_PEI_FV_HANDLE volume, EFI_FV_INFO* info) {
  if (info == nullptr) return EFI_INVALID_PARAMETER;
  const VolumePpi ppi = TRY(PpiOf(FindVolumeByHandle(Record::Current(), volume), EFI_INVALID_PARAMETER));
  return ppi->GetVolumeInfo(ppi, volume, info);
}

EFI_STATUS FfsGetFileInfo(EFI_PEI_FILE_HANDLE file, EFI_FV_FILE_INFO* info) {
  if (info == nullptr) return EFI_INVALID_PARAMETER;
  *info = TRY(InfoOfFile(Record::Current(), file));
  return EFI_SUCCESS;
}

EFI_STATUS FfsGetFileInfo2(EFI_PEI_FILE_HANDLE file, EFI_FV_FILE_INFO2* info) {
  if (info == nullptr) return EFI_INVALID_PARAMETER;
  const VolumePpi ppi = TRY(PpiOf(FindVolumeOfFile(Record::Current(), file), EFI_INVALID_PARAMETER));
  return HasLaterMembers(*ppi) ? ppi->GetFileInfo2(ppi, file, info) : EFI_UNSUPPORTED;
}

EFI_STATUS FfsFindSectionData(Services services, EFI_SECTION_TYPE type, EFI_PEI_FILE_HANDLE file, void** data) {
  const VolumePpi ppi = TRY(PpiOf(FindVolumeOfFile(Record::From(services), file), EFI_NOT_FOUND));
  return ppi->FindSectionByType(ppi, type, file, data);
}

EFI_STATUS FindSectionData3(Services services, EFI_SECTION_TYPE type, size_t instance, EFI_PEI_FILE_HANDLE file,
                            void** data, uint32_t* authentication) {
  const VolumePpi ppi = TRY(PpiOf(FindVolumeOfFile(Record::From(services), file), EFI_NOT_FOUND));
  if (!HasLaterMembers(*ppi)) return EFI_UNSUPPORTED;
  return ppi->FindSectionByType2(ppi, type, instance, file, data, authentication);
}

EFI_STATUS RegisterCallerForShadow(EFI_PEI_FILE_HANDLE file) {
  return RegisterForShadow(Record::Current(), file).Status();
}

constexpr auto kNotYet = [](auto...) { return EFI_NOT_AVAILABLE_YET; };
constexpr auto kLoseWrite = [](auto...) {};
template <class Value>
constexpr auto kReadZero = [](auto...) { return Value{}; };

constexpr EFI_PEI_CPU_IO_PPI kPlaceholderCpuIo{
    .Mem = {kNotYet, kNotYet},
    .Io = {kNotYet, kNotYet},
    .IoRead8 = kReadZero<uint8_t>,
    .IoRead16 = kReadZero<uint16_t>,
    .IoRead32 = kReadZero<uint32_t>,
    .IoRead64 = kReadZero<uint64_t>,
    .IoWrite8 = kLoseWrite,
    .IoWrite16 = kLoseWrite,
    .IoWrite32 = kLoseWrite,
    .IoWrite64 = kLoseWrite,
    .MemRead8 = kReadZero<uint8_t>,
    .MemRead16 = kReadZero<uint16_t>,
    .MemRead32 = kReadZero<uint32_t>,
    .MemRead64 = kReadZero<uint64_t>,
    .MemWrite8 = kLoseWrite,
    .MemWrite16 = kLoseWrite,
    .MemWrite32 = kLoseWrite,
    .MemWrite64 = kLoseWrite,
};

constexpr EFI_PEI_PCI_CFG2_PPI kPlaceholderPciCfg{.Read = kNotYet, .Write = kNotYet, .Modify = kNotYet, .Segment = 0};

constexpr EFI_PEI_SERVICES kServicesTemplate{
    .Hdr = {.Signature = PEI_SERVICES_SIGNATURE,
            .Revision = PEI_SERVICES_REVISION,
            .HeaderSize = sizeof(EFI_PEI_SERVICES)},
    .InstallPpi = InstallPpi,
    .ReInstallPpi = ReInstallPpi,
    .LocatePpi = LocatePpi,
    .NotifyPpi = NotifyPpi,
    .GetBootMode = GetBootMode,
    .SetBootMode = SetBootMode,
    .GetHobList = GetHobList,
    .CreateHob = CreateHob,
    .FfsFindNextVolume = FfsFindNextVolume,
    .FfsFindNextFile = FfsFindNextFile,
    .FfsFindSectionData = FfsFindSectionData,
    .InstallPeiMemory = InstallPeiMemory,
    .AllocatePages = AllocatePages,
    .AllocatePool = AllocatePool,
    .CopyMem = CopyMem,
    .SetMem = SetMem,
    .ReportStatusCode = ReportStatusCode,
    .ResetSystem = ResetSystem,
    .CpuIo = &kPlaceholderCpuIo,
    .PciCfg = &kPlaceholderPciCfg,
    .FfsFindFileByName = FfsFindFileByName,
    .FfsGetFileInfo = FfsGetFileInfo,
    .FfsGetVolumeInfo = FfsGetVolumeInfo,
    .RegisterForShadow = RegisterCallerForShadow,
    .FindSectionData3 = FindSectionData3,
    .FfsGetFileInfo2 = FfsGetFileInfo2,
    .ResetSystem2 = ResetSystem2,
    .FreePages = FreePages,
};

}  // namespace

const EFI_PEI_SERVICES& ServicesTemplate() { return kServicesTemplate; }

}  // namespace lumvo::pei::core
