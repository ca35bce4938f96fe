// The reset code's second half: prepares the fixed areas of memory, and calls the PEI core.
#include <array>

#include "base/formats/lz4.h"
#include "base/image/image.h"
#include "base/machine/exceptions.h"
#include "base/machine/hardware.h"
#include "base/machine/sleep_state.h"
#include "firmware_core/reset/flash_map.h"
#include "pei/lib/services.h"
#include "uefi/ppi/reset_stage.h"

namespace lumvo::firmware_core::reset {
namespace {

// What vector.S takes for granted.
static_assert(kCodeFlashArea.base == 0xFFC20000 && kPeiVolumeArea.base == 0x820000);
static_assert(offsetof(FlashMap, pei_volume_size) == 0 && offsetof(FlashMap, reset_entry) == 8);
static_assert(kResetPageTablesArea.base == 0x800000 && kTemporaryRamArea.End() == 0x820000);

constexpr uint64_t kHeapSize = kTemporaryRamArea.size / 2;

struct InterruptTable {
  const EFI_PEI_SERVICES** services_slot;
  std::array<InterruptGate, kExceptionCount> gates;
};

MutableBytes MemoryOf(const FixedArea& area) { return MutableBytesAt(PointerAt(area.base), area.size); }

// Until a module installs handlers, an exception stops the machine; without a gate it would reset it, over and over.
void LoadInterruptTable(InterruptTable& table) {
  table.gates.fill(InterruptGate::To(reinterpret_cast<uintptr_t>(hardware::SpinForever)));
  hardware::WriteIdtRegister({sizeof(table.gates) - 1, AddressOf(&table.gates)});
}

// The operating system's memory, which the DXE volume's area is by then, must survive a resume.
bool IsResuming() { return CmosSaysResume() && HostAllowsS3(FwCfg(FwCfg::Probe())); }

Result<void> UnpackDxeVolume(const FlashMap& map) {
  const Bytes packed =
      TRY(Slice(MemoryOf(kCodeFlashArea), sizeof(map) + map.pei_volume_size, map.packed_dxe_volume_size));
  return TRY(Lz4Data::Parse(packed)).UnpackTo(MemoryOf(kDxeVolumeArea)).Status();
}

// These records stay in this frame, which the PEI core takes along when it leaves temporary RAM.
void CallPeiCore(const FlashMap& map) {
  const EFI_SEC_PEI_HAND_OFF hand_off{.DataSize = sizeof(hand_off),
                                      .BootFirmwareVolumeBase = PointerAt(kPeiVolumeArea.base),
                                      .BootFirmwareVolumeSize = map.pei_volume_size,
                                      .TemporaryRamBase = PointerAt(kTemporaryRamArea.base),
                                      .TemporaryRamSize = kTemporaryRamArea.size,
                                      .PeiTemporaryRamBase = PointerAt(kTemporaryRamArea.base),
                                      .PeiTemporaryRamSize = kHeapSize,
                                      .StackBase = PointerAt(kTemporaryRamArea.base + kHeapSize),
                                      .StackSize = kTemporaryRamArea.size - kHeapSize};
  const EFI_PEI_CORE_FV_LOCATION_PPI location{hand_off.BootFirmwareVolumeBase};
  const EFI_PEI_PPI_DESCRIPTOR list{lumvo::pei::kLastPpi, &location.kGuid, &location};
  reinterpret_cast<EFI_PEI_CORE_ENTRY_POINT>(map.pei_core_entry)(&hand_off, &list);
}

}  // namespace

IMAGE_ENTRY void ImageEntry() {
  MemoryZero(MemoryOf(kGuestSecurityArea));  // A plain guest. Every port access looks here first.
  InterruptTable interrupts;
  LoadInterruptTable(interrupts);
  const auto map = Load<FlashMap>(MemoryOf(kCodeFlashArea));
  if (IsResuming() || UnpackDxeVolume(map)) CallPeiCore(map);
  hardware::SpinForever();
}

}  // namespace lumvo::firmware_core::reset
