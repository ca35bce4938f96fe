// The host's HOB list, and the two measurement events.
#include "pei/platform/tdx.h"

#include "base/machine/guest.h"
#include "base/memory/byte_writer.h"
#include "base/print/format.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "pei/platform/layout.h"
#include "pei/platform/memory.h"
#include "uefi/lumvo/measurement_event.h"

namespace lumvo::pei::platform {
namespace {

constexpr size_t kSmallestExtendedHeaderOffset = 0x40;

struct [[gnu::packed]] HostTableEvent {
  static constexpr uint32_t kType = 0x8000000B;

  uint8_t description_size = sizeof(description);
  char description[9] = "TdxTable";
  uint64_t table_count = 1;
  EFI_GUID table_name = "93BB96AF-B9F2-4EB8-9462-E0BA74564236"_guid;
  uint64_t table = kTdxHostHobArea.base;
};
static_assert(sizeof(HostTableEvent) == 42);

struct [[gnu::packed]] VolumeEvent {
  static constexpr uint32_t kType = 0x8000000A;

  uint8_t description_size = sizeof(description);
  char description[41] = "Fv(XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)";
  uint64_t base = kVariableFlashArea.base;
  uint64_t length = kVariableFlashArea.size;
};
static_assert(sizeof(VolumeEvent) == 58);

// The reset code has accepted the memory below 4 GiB.
void CopyResource(const EFI_HOB_RESOURCE_DESCRIPTOR& resource) {
  const Window range{resource.PhysicalStart, resource.ResourceLength};
  const bool accepted = resource.ResourceType == EFI_RESOURCE_MEMORY_UNACCEPTED && range.End() <= k4GiB;
  AddResourceHob(accepted ? EFI_RESOURCE_SYSTEM_MEMORY : resource.ResourceType,
                 resource.ResourceAttribute | (accepted ? kUsableResource : 0), range.base, range.size);
}

template <class Event>
Result<void> AddMeasurementEventHob(Bytes digest, const Event& event) {
  MeasurementEventHob header{.EventType = Event::kType, .EventSize = sizeof(event)};
  MemoryMove(header.Digest, digest);
  void* data = AddGuidHob(MeasurementEventHob::kGuid, sizeof(header) + sizeof(event));
  if (data == nullptr) return EFI_OUT_OF_RESOURCES;
  ByteWriter(MutableBytesAt(data, sizeof(header) + sizeof(event))).Write(header).Write(event);
  return {};
}

VolumeEvent DescribeVariableVolume() {
  VolumeEvent event;
  const Bytes flash = BytesAt(PointerAt(kVariableFlashArea.base), kVariableFlashArea.size);
  const uint16_t offset = Load<EFI_FIRMWARE_VOLUME_HEADER>(flash).ExtHeaderOffset;
  if (offset >= kSmallestExtendedHeaderOffset) FormatAscii(event.description, "Fv(%g)", Load<EFI_GUID>(flash, offset));
  return event;
}

Result<void> AddMeasurements(const GuestSecurityPage::Tdx& measured) {
  if ((measured.measurements & GuestSecurityPage::Tdx::kTableDigestValid) != 0) {
    TRY(AddMeasurementEventHob(measured.table_digest, HostTableEvent()));
  }
  if ((measured.measurements & GuestSecurityPage::Tdx::kVolumeDigestValid) != 0) {
    TRY(AddMeasurementEventHob(measured.volume_digest, DescribeVariableVolume()));
  }
  return {};
}

}  // namespace

void CopyHostHobs(MutableBytes host_list) {
  for (EFI_HOB_GENERIC_HEADER& hob : Hobs(host_list.data(), host_list.size())) {
    if (const auto* resource = HobAs<EFI_HOB_RESOURCE_DESCRIPTOR>(hob)) CopyResource(*resource);
    if (auto* named = HobAs<EFI_HOB_GUID_TYPE>(hob)) AddGuidHobCopy(named->Name, HobData(*named));
    if (const auto* allocation = HobAs<EFI_HOB_MEMORY_ALLOCATION>(hob)) {
      const EFI_HOB_MEMORY_ALLOCATION_HEADER& memory = allocation->AllocDescriptor;
      AddMemoryAllocationHob(memory.MemoryBaseAddress, memory.MemoryLength, memory.MemoryType);
    }
  }
}

void DescribeTdxMemory() {
  CopyHostHobs(MutableBytesAt(PointerAt(kTdxHostHobArea.base), kTdxHostHobArea.size));
  ReserveArea(kGuestWorkArea, EfiACPIMemoryNVS);
  ReserveArea(kGuestSecurityArea, EfiBootServicesData);
}

void FinishTdxGuest() {
  Ignore(AddMeasurements(ReadGuestSecurityPage().tdx));
  StorePcd(kPcdConfidentialGuestKind, kTdxGuestKind);
  StorePcd(kPcdTdxSharedBitMask, ReadTdxSharedBitMask());
  StorePcd(kPcdSetNxForStack, true);
}

}  // namespace lumvo::pei::platform
