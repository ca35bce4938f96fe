// The resource and allocation HOBs of RAM, and its cache types.
#include "pei/platform/memory.h"

#include "base/formats/firmware_volume.h"
#include "base/machine/guest.h"
#include "base/machine/processor.h"
#include "pei/lib/hobs.h"
#include "pei/lib/mtrr.h"
#include "pei/platform/host_memory.h"
#include "uefi/lumvo/memory_type_information.h"
#include "uefi/ppi/firmware_volume_info.h"

namespace lumvo::pei::platform {
namespace {

constexpr MemoryTypePageCount kDefaultMemoryTypes[] = {{EfiACPIMemoryNVS, 0x80},        {EfiACPIReclaimMemory, 0x12},
                                                       {EfiReservedMemoryType, 0x80},   {EfiRuntimeServicesCode, 0x100},
                                                       {EfiRuntimeServicesData, 0x100}, {EfiMaxMemoryType, 0}};

// RAM below 4 GiB is described as a whole.
void AddE820ResourceHob(const E820Entry& entry) {
  if (entry.type == E820Entry::kReserved) AddResourceHob(EFI_RESOURCE_MEMORY_RESERVED, 0, entry.base, entry.length);
  if (entry.type != E820Entry::kRam || entry.base < k4GiB) return;
  const uint64_t end = AlignDown(entry.Range().End(), EFI_PAGE_SIZE);
  if (entry.base >= end) return;
  const uint64_t start = AlignUp(entry.base, EFI_PAGE_SIZE);
  if (start != end) AddSystemMemoryHob(start, end - start);
}

void PublishExtendedRam(const PlatformStateHob& state, const FwCfg& fw_cfg) {
  AddSystemMemoryHob(kLegacyHole.End(), state.RamBelow4G - kLegacyHole.End());
  if (ForEachE820Entry(fw_cfg, [](const E820Entry& entry) { AddE820ResourceHob(entry); })) return;
  if (const uint64_t size = ReadCmosHighMemory(); size != 0) AddSystemMemoryHob(k4GiB, size);
}

// RAM, with what may be plugged in later, is to be write-back, and the devices uncachable: the uncached window below
// 4 GiB, which holds the 32-bit PCI window and the chipset's registers, the 64-bit PCI window, and what the host
// reserves above 4 GiB. The solver has room for a few more demands than a host lists.
class CacheDemands {
 public:
  void Add(uint64_t base, uint64_t length, CacheType type) {
    if (length != 0 && count_ < demands_.size()) demands_[count_++] = {base, length, type};
  }
  std::span<const MemoryRange> View() const { return std::span(demands_).first(count_); }

 private:
  std::array<MemoryRange, 16> demands_{};
  size_t count_ = 0;
};

// Where the host placed the 64-bit windows itself, all above memory may be one of them.
void DemandHighMemoryTypes(CacheDemands& demands, const PlatformStateHob& state, const FwCfg& fw_cfg) {
  const auto listed = ForEachE820Entry(fw_cfg, [&demands](const E820Entry& entry) {
    if (entry.base < k4GiB) return;
    if (entry.type == E820Entry::kRam) demands.Add(entry.base, entry.length, CacheType::kWriteBack);
    if (entry.type == E820Entry::kReserved) demands.Add(entry.base, entry.length, CacheType::kUncacheable);
  });
  if (!listed) demands.Add(k4GiB, ReadCmosHighMemory(), CacheType::kWriteBack);
  const uint64_t end = ReadMemoryEnd(fw_cfg);
  const uint64_t pluggable_end = fw_cfg.ReadFileAs<uint64_t>("etc/reserved-memory-end").value_or(end);
  if (pluggable_end > end) demands.Add(end, pluggable_end - end, CacheType::kWriteBack);
  if (state.Pci64Base >= k4GiB) return demands.Add(state.Pci64Base, state.Pci64Size, CacheType::kUncacheable);
  const uint64_t memory_end = std::max(end, pluggable_end);
  if (state.AddressSpaceEnd > memory_end) {
    demands.Add(memory_end, state.AddressSpaceEnd - memory_end, CacheType::kUncacheable);
  }
}

void ProgramMtrrs(const PlatformStateHob& state, const FwCfg& fw_cfg) {
  if (!MtrrsAvailable() || state.HostBridgeId == kHostBridgeFixedWindow) return;
  CacheDemands demands;
  demands.Add(0, state.RamBelow4G, CacheType::kWriteBack);
  demands.Add(state.UncachedWindowBase, state.UncachedWindowSize, CacheType::kUncacheable);
  DemandHighMemoryTypes(demands, state, fw_cfg);
  Ignore(ProgramCacheTypes(demands.View()));
  Ignore(SetCacheTypeForRange(kLegacyHole.base, kLegacyHole.size, CacheType::kUncacheable));
}

// The reset code and the PEI phase run in these again when the machine wakes.
void ReserveForResume(const PlatformStateHob& state) {
  ReserveArea({state.S3ReserveBase, state.S3ReserveSize}, EfiACPIMemoryNVS);
  for (const FixedArea& area : {kTemporaryRamArea, kResetScratchArea, kResetPageTablesArea}) {
    ReserveArea(area, EfiACPIMemoryNVS);
  }
  if (!state.SevEsActive) return;
  for (const FixedArea& area : {kResetGhcbPageTableArea, kResetGhcbArea, kGuestWorkArea}) {
    ReserveArea(area, EfiACPIMemoryNVS);
  }
}

struct VolumeAnnouncement {
  EFI_PEI_FIRMWARE_VOLUME_INFO_PPI info;
  EFI_PEI_PPI_DESCRIPTOR descriptor{kLastPpi, &EFI_PEI_FIRMWARE_VOLUME_INFO_PPI::kGuid, &info};
};

}  // namespace

void ReserveArea(const FixedArea& area, EFI_MEMORY_TYPE type) { AddMemoryAllocationHob(area.base, area.size, type); }

Result<void> InstallPermanentMemory(PlatformStateHob& state, const FwCfg& fw_cfg) {
  const uint32_t ram = state.HostBridgeId == kHostBridgeFixedWindow && !IsTdxGuest() ? 0 : ReadLowMemorySize(fw_cfg);
  const Window reserve = state.S3Available ? TRY(PlaceS3Reserve(ram, state.MaxCpuCount)) : Window();
  const Window uncached = PlaceUncachedWindow(state.HostBridgeId, ram);
  state.RamBelow4G = ram;
  state.S3ReserveBase = static_cast<uint32_t>(reserve.base);
  state.S3ReserveSize = static_cast<uint32_t>(reserve.size);
  state.UncachedWindowBase = static_cast<uint32_t>(uncached.base);
  state.UncachedWindowSize = static_cast<uint32_t>(uncached.size);

  const Window memory =
      IsResuming(state) ? reserve
                        : TRY(PlacePermanentMemory(ram - reserve.size, state.PhysicalAddressBits, HasGigabytePages()));
  return CallPei(&EFI_PEI_SERVICES::InstallPeiMemory, memory.base, memory.size);
}

void PublishRamAndCacheSettings(const PlatformStateHob& state, const FwCfg& fw_cfg) {
  AddSystemMemoryHob(0, kLegacyHole.base);
  if (!IsResuming(state)) PublishExtendedRam(state, fw_cfg);
  ProgramMtrrs(state, fw_cfg);
}

void ReserveResetAreas(const PlatformStateHob& state) {
  if (IsSevSnpGuest()) {
    ReserveArea(kSnpSecretsArea, EfiReservedMemoryType);
    ReserveArea(kSnpCpuidArea, EfiReservedMemoryType);
  }
  if (IsResuming(state)) return;
  if (state.S3Available) ReserveForResume(state);
  MemoryZero(MutableBytesAt(PointerAt(kResumeSaveStoreArea.base), kResumeSaveStoreArea.size));
  ReserveArea(kResumeSaveStoreArea, TypeOfResumeMemory(state));
  ReserveArea(kGuestSecurityArea, TypeOfResumeMemory(state));
}

Result<void> AnnounceFirmwareVolumes(const PlatformStateHob& state) {
  ReserveArea(kPeiVolumeArea, TypeOfResumeMemory(state));
  const auto volume = FirmwareVolume::Parse(BytesAt(PointerAt(kDxeVolumeArea.base), kDxeVolumeArea.size));
  if (volume && volume->IsVolumeAligned()) {
    AddHob(EFI_HOB_FIRMWARE_VOLUME{.BaseAddress = kDxeVolumeArea.base, .Length = kDxeVolumeArea.size});
  }
  ReserveArea(kDxeVolumeArea, EfiBootServicesData);
  const VolumeAnnouncement* announcement =
      TRY(NewInPool<VolumeAnnouncement>(EFI_PEI_FIRMWARE_VOLUME_INFO_PPI{.FvFormat = EFI_FIRMWARE_FILE_SYSTEM2_GUID,
                                                                         .FvInfo = PointerAt(kDxeVolumeArea.base),
                                                                         .FvInfoSize = kDxeVolumeArea.size}));
  Ignore(CallInstallPpi(&announcement->descriptor));
  return {};
}

void AddMemoryTypeInformation() { AddGuidHobCopy(MemoryTypePageCount::kGuid, BytesOf(kDefaultMemoryTypes)); }

}  // namespace lumvo::pei::platform
