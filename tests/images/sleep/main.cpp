// The least of operating systems: it sets a waking vector and goes to sleep. Woken, it sends "@" to COM1 and halts. The
// fw_cfg file "opt/lumvo/wake" says in a mode of how many bits it wants that: 16, 32 or 64.
#include "base/machine/chipset.h"
#include "base/machine/hardware.h"
#include "base/memory/pages.h"
#include "base/services/protocol.h"
#include "pcd/client.h"
#include "pcd/platform_io.h"
#include "tests/images/early_boot/report.h"
#include "uefi/industry/acpi.h"
#include "uefi/protocol/acpi_table.h"

namespace lumvo {
namespace {

using Facs = EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE;

// It means the same in every mode: mov dl, 0xF8; mov dh, 3; mov al, '@'; out dx, al; hlt.
constexpr uint8_t kWakingCode[] = {0xB2, 0xF8, 0xB6, 0x03, 0xB0, '@', 0xEE, 0xF4};
constexpr size_t kWakingCodeOffset = 0x123;

Result<Facs*> FindFacs() {
  const auto* tables = TRY(LocateProtocol<EFI_ACPI_SDT_PROTOCOL>());
  for (size_t index = 0;; ++index) {
    EFI_ACPI_DESCRIPTION_HEADER* header = nullptr;
    EFI_ACPI_TABLE_VERSION version = 0;
    size_t key = 0;
    TRY(tables->GetAcpiTable(index, &header, &version, &key));
    if (header->Signature == Facs::kSignature) return PointerAt<Facs>(AddressOf(header));
  }
}

Result<void> SetWakingVector(AsciiText bits) {
  Facs& facs = *TRY(FindFacs());
  const MutableBytes code =
      TRY(Pages::Allocate(EFI_PAGE_SIZE, EfiLoaderCode, kMiB - 1)).Release().subspan(kWakingCodeOffset);
  MemoryMove(code, kWakingCode);
  if (bits == "16") {
    facs.FirmwareWakingVector = static_cast<uint32_t>(AddressOf(code.data()));
    return {};
  }
  facs.XFirmwareWakingVector = AddressOf(code.data());
  facs.Version = Facs::kVersionWith64BitWake;
  facs.Flags |= Facs::k64BitWakeSupported;
  facs.OspmFlags = bits == "64" ? Facs::k64BitWake : 0;
  return {};
}

// Reports the ranges that the operating system must leave alone.
Result<void> LeaveBootServices() {
  EFI_MEMORY_DESCRIPTOR map[256];
  size_t size = sizeof(map), key = 0, step = 0;
  uint32_t version = 0;
  TRY(BootServices().GetMemoryMap(&size, map, &key, &step, &version));
  TRY(BootServices().ExitBootServices(ImageHandle(), key));
  for (size_t offset = 0; offset < size; offset += step) {
    const auto range = Load<EFI_MEMORY_DESCRIPTOR>(BytesOf(map), offset);
    if (range.Type == EfiACPIMemoryNVS) tests::Report("NVS %lx %lx\n", range.PhysicalStart, range.NumberOfPages);
  }
  return {};
}

Result<void> Sleep() {
  constexpr uint16_t kControlOffset = 4;
  constexpr uint16_t kEnterS3 = 1 << 10 | 1 << 13;
  tests::Report("good night\n");
  WritePort16(TRY(LocatePmIoBlock()) + kControlOffset, kEnterS3);
  hardware::SpinForever();
}

}  // namespace

EFI_STATUS Main() {
  tests::Report("@loader\nTPM %d %g\n", pcd::ReadPcd(kPcdTpmInterface), pcd::ReadPcd(kPcdTpmInstance));
  char bits[4];
  TRY(SetWakingVector(pcd::InitFwCfgAccess().ReadTextFile("opt/lumvo/wake", bits).value_or("16")));
  TRY(LeaveBootServices());
  return Sleep().Status();
}

}  // namespace lumvo
