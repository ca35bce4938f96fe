// The entry of RamDiskProvider: the RAM disk protocol, its page with the file explorer, and the NVDIMM table at
// ready-to-boot. Unloading takes them down again.
#include "base/containers/scope_exit.h"
#include "base/image/image.h"
#include "base/services/event.h"
#include "drivers/ram_disk/form.h"
#include "drivers/ram_disk/nfit.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/ram_disk.h"

namespace lumvo {
namespace {

using namespace drivers::ram_disk;

constinit RamDiskList disks;
constinit setup::explorer::FileExplorer explorer(RamDiskFileGuid);
constinit RamDiskForm form(disks, explorer);
constinit InstalledProtocols protocol;
constinit Event ready_to_boot;

Result<void> Register(uint64_t start, uint64_t size, const EFI_GUID* type, const EFI_DEVICE_PATH_PROTOCOL* parent,
                      EFI_DEVICE_PATH_PROTOCOL** path) {
  return disks.CreateRamDiskDevice(start, size, type, parent, path);
}

Result<void> Unregister(const EFI_DEVICE_PATH_PROTOCOL* path) { return disks.DestroyRamDiskDevice(path); }

constexpr EFI_RAM_DISK_PROTOCOL kRamDisk{.Register = Function<Register>, .Unregister = Function<Unregister>};

// Runs once.
void PublishNfitAtReadyToBoot() {
  ready_to_boot.Close();
  disks.PublishNfitAtReadyToBoot();
}

// The disks leave the table and the system with the driver. While one of them is held, the driver stays.
Result<void> RamDiskUnload(EFI_HANDLE /*image*/) {
  TRY(disks.RemoveAll());
  TRY(protocol.Uninstall());
  ready_to_boot.Close();
  TRY(form.Unregister());
  // The image must not go while a form of its explorer is still registered: the browser would call into freed code.
  return explorer.Unregister();
}

Result<void> RamDiskEntry() {
  TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->Unload = Function<RamDiskUnload>;
  if (FindProtocolInterface<EFI_RAM_DISK_PROTOCOL>() != nullptr) return EFI_ALREADY_STARTED;
  TRY(explorer.Register());
  ScopeExit remove_forms([] {
    Ignore(protocol.Uninstall());
    Ignore(form.Unregister());
    Ignore(explorer.Unregister());
  });
  TRY(form.Register());
  protocol = TRY(InstalledProtocols::Install(nullptr, {&kRamDisk, ProtocolInterface(RamDiskFileGuid, &form)}));
  // Event groups came with revision 2.0.
  if (SystemTable().Hdr.Revision >= EFI_2_00_SYSTEM_TABLE_REVISION) {
    ready_to_boot =
        TRY(Event::CreateInGroup(EFI_EVENT_GROUP_READY_TO_BOOT, TPL_CALLBACK, Notify::Of<PublishNfitAtReadyToBoot>()));
  }
  remove_forms.Cancel();
  return {};
}

}  // namespace

EFI_STATUS Main() { return RamDiskEntry().Status(); }

}  // namespace lumvo
