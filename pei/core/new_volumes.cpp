// Registering volumes, and taking volumes out of files.
#include "pei/core/new_volumes.h"

#include <algorithm>

#include "base/formats/firmware_volume.h"
#include "base/memory/sizes.h"
#include "pei/core/platform_calls.h"
#include "pei/core/volumes.h"
#include "uefi/ppi/firmware_volume_info.h"

namespace lumvo::pei::core {
namespace {

// Volumes nested deeper than this wait for the dispatcher, which needs no more stack for them.
constexpr size_t kDeepestAnnouncement = 4;

Result<VolumeRecord> Process(const EFI_PEI_FIRMWARE_VOLUME_PPI* ppi, const PendingVolume& announced) {
  EFI_PEI_FV_HANDLE handle = nullptr;
  TRY(ppi->ProcessVolume(ppi, announced.header, announced.size, &handle));
  const auto standard = FirmwareVolume::Parse(BytesAt(announced.header, announced.size));
  return VolumeRecord{.header = announced.header,
                      .size = standard ? standard->Whole().size() : announced.size,
                      .ppi = ppi,
                      .handle = handle,
                      .authentication = announced.authentication};
}

void AddVolume(PeiFoundationRecord& record, const VolumeRecord& volume) {
  record.volumes.Append(record.heap, volume);
  if (record.announcement_depth == kDeepestAnnouncement) return;
  ++record.announcement_depth;
  for (EFI_PEI_FILE_HANDLE file = nullptr; (file = NextFile(volume, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, file));) {
    if (EvaluatePeiDepex(record, file)) Ignore(ProcessVolumeImageFile(record, volume, file));
  }
  --record.announcement_depth;
}

std::optional<PendingVolume> TakePendingVolume(PeiFoundationRecord& record, const EFI_GUID& format) {
  const auto pending = record.pending_volumes.View();
  const auto found = std::ranges::find(pending, format, &PendingVolume::format);
  if (found == pending.end()) return std::nullopt;
  const PendingVolume volume = *found;
  std::copy(found + 1, pending.end(), found);
  --record.pending_volumes.count;
  return volume;
}

EFI_STATUS OnVolumeFormatInstalled(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR* notify,
                                   void* ppi) {
  auto& record = PeiFoundationRecord::From(services);
  while (const auto pending = TakePendingVolume(record, *notify->Guid)) {
    const auto volume = Process(static_cast<const EFI_PEI_FIRMWARE_VOLUME_PPI*>(ppi), *pending);
    if (volume && FindVolumeByHandle(record, volume->handle) == nullptr) AddVolume(record, *volume);
  }
  return EFI_SUCCESS;
}

// The notify has storage of its own, since the entries of the pending list move.
Result<void> WaitForFormat(PeiFoundationRecord& record, const PendingVolume& volume) {
  const EFI_GUID* format = TRY(NewInPool<EFI_GUID>(volume.format));
  const auto* notify = TRY(NewInPool<EFI_PEI_NOTIFY_DESCRIPTOR>(kLastCallback, format, OnVolumeFormatInstalled));
  record.pending_volumes.Append(record.heap, volume);
  return record.ppis.AddNotifyDescriptors(record.heap, notify);
}

EFI_STATUS OnVolumeInfoAnnounced(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR* notify,
                                 void* ppi) {
  auto& record = PeiFoundationRecord::From(services);
  const auto& info = *static_cast<const EFI_PEI_FIRMWARE_VOLUME_INFO_PPI*>(ppi);
  const bool has_status = *notify->Guid == EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI::kGuid;
  const uint32_t status =
      has_status ? static_cast<const EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI&>(info).AuthenticationStatus : 0;
  const PendingVolume announced{info.FvFormat, info.FvInfo, info.FvInfoSize, status};

  const auto* format = record.ppis.Find<EFI_PEI_FIRMWARE_VOLUME_PPI>(announced.format);
  if (format == nullptr) return WaitForFormat(record, announced).Status();
  const VolumeRecord volume = TRY(Process(format, announced));
  if (VolumeRecord* known = FindVolumeByHandle(record, volume.handle); known == nullptr) {
    AddVolume(record, volume);
  } else if (has_status) {
    known->authentication = status;
  }
  return EFI_SUCCESS;
}

// Spare pages are allocated with them, and given back.
Result<MutableBytes> AllocateAligned(HobHeap& heap, size_t size, uint64_t alignment) {
  const size_t pages = PagesFor(size);
  const size_t spare = alignment > EFI_PAGE_SIZE ? PagesFor(alignment) : 0;
  const EFI_PHYSICAL_ADDRESS base = TRY(heap.AllocatePages(EfiBootServicesData, pages + spare));
  const EFI_PHYSICAL_ADDRESS aligned = AlignUp(base, alignment);
  const size_t before = PagesFor(aligned - base);
  if (before != 0) Ignore(heap.FreePages(base, before));
  if (before != spare) Ignore(heap.FreePages(aligned + pages * EFI_PAGE_SIZE, spare - before));
  return MutableBytesAt(PointerAt(aligned), size);
}

// The volume, or a copy of it where it may lie.
Result<FirmwareVolume> Aligned(HobHeap& heap, const FirmwareVolume& volume) {
  if (volume.IsVolumeAligned()) return volume;
  const MutableBytes copy = TRY(AllocateAligned(heap, volume.Whole().size(), volume.Alignment()));
  MemoryMove(copy, volume.Whole().first(volume.UsedSize()));
  MemoryFill(copy.subspan(volume.UsedSize()), volume.ErasedByte());
  return FirmwareVolume::Parse(copy);
}

// Everything is said once, in the fullest of the three kinds of HOB.
using NestedVolume = EFI_HOB_FIRMWARE_VOLUME3;

template <class Ppi>
Result<void> AnnounceVolumeInfo(const EFI_GUID& format, const NestedVolume& nested) {
  Ppi info{};
  info.FvFormat = format;
  info.FvInfo = PointerAt(nested.BaseAddress);
  info.FvInfoSize = static_cast<uint32_t>(nested.Length);
  info.ParentFvName = TRY(NewInPool<EFI_GUID>(nested.FvName));
  info.ParentFileName = TRY(NewInPool<EFI_GUID>(nested.FileName));
  if constexpr (requires { info.AuthenticationStatus; }) info.AuthenticationStatus = nested.AuthenticationStatus;
  const Ppi* ppi = TRY(NewInPool<Ppi>(info));
  return CallInstallPpi(TRY(NewInPool<EFI_PEI_PPI_DESCRIPTOR>(kLastPpi, &Ppi::kGuid, ppi)));
}

Result<void> AddVolumeHobs(HobHeap& heap, const NestedVolume& nested) {
  TRY(heap.AddHob(EFI_HOB_FIRMWARE_VOLUME{{}, nested.BaseAddress, nested.Length}));
  TRY(heap.AddHob(EFI_HOB_FIRMWARE_VOLUME2{{}, nested.BaseAddress, nested.Length, nested.FvName, nested.FileName}));
  return heap.AddHob(nested);
}

Result<void> ProcessVolumeSection(PeiFoundationRecord& record, const VolumeRecord& parent, EFI_PEI_FILE_HANDLE file,
                                  const EFI_GUID& file_name, size_t instance) {
  const SectionContents section = TRY(FindSection(record, file, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, instance));
  TRY(CheckFileAuthentication(record, section.authentication, file, parent.handle));
  EFI_FV_INFO parent_info;
  TRY(parent.ppi->GetVolumeInfo(parent.ppi, parent.handle, &parent_info));
  const FirmwareVolume volume = TRY(Aligned(record.heap, TRY(FirmwareVolume::Parse(section.data))));
  const NestedVolume nested{.BaseAddress = AddressOf(volume.Whole().data()),
                            .Length = volume.Whole().size(),
                            .AuthenticationStatus = section.authentication,
                            .ExtractedFv = true,
                            .FvName = parent_info.FvName,
                            .FileName = file_name};
  const EFI_GUID format = volume.Header().FileSystemGuid;
  TRY(AnnounceVolumeInfo<EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI>(format, nested));
  TRY(AnnounceVolumeInfo<EFI_PEI_FIRMWARE_VOLUME_INFO_PPI>(format, nested));
  return AddVolumeHobs(record.heap, nested);
}

}  // namespace

Result<void> StartWithBootVolume(PeiFoundationRecord& record, const EFI_SEC_PEI_HAND_OFF& hand_off) {
  static constexpr EFI_PEI_NOTIFY_DESCRIPTOR kNotifies[] = {
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, &EFI_PEI_FIRMWARE_VOLUME_INFO_PPI::kGuid, OnVolumeInfoAnnounced},
      {kLastCallback, &EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI::kGuid, OnVolumeInfoAnnounced}};
  const auto& header = *static_cast<const EFI_FIRMWARE_VOLUME_HEADER*>(hand_off.BootFirmwareVolumeBase);
  const auto* format = record.ppis.Find<EFI_PEI_FIRMWARE_VOLUME_PPI>(header.FileSystemGuid);
  if (format == nullptr) return EFI_UNSUPPORTED;
  record.volumes.Append(record.heap, TRY(Process(format, {.header = &header, .size = header.FvLength})));
  return record.ppis.AddNotifyDescriptors(record.heap, kNotifies);
}

Result<void> ProcessVolumeImageFile(PeiFoundationRecord& record, VolumeRecord parent, EFI_PEI_FILE_HANDLE file) {
  const EFI_GUID name = TRY(InfoOfFile(record, file)).FileName;
  for (const auto& hob : Hobs<EFI_HOB_FIRMWARE_VOLUME2>(&record.heap.Handoff())) {
    if (hob.FileName == name) return {};
  }
  size_t instance = 0;
  TRY(ProcessVolumeSection(record, parent, file, name, instance++));
  while (ProcessVolumeSection(record, parent, file, name, instance)) ++instance;
  return {};
}

}  // namespace lumvo::pei::core
