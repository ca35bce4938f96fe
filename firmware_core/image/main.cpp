// The DXE core of the real machine: the services, the parts that are built into it, the drivers, and boot selection.
#include "base/machine/hardware.h"
#include "firmware_core/boot/boot_selection.h"
#include "firmware_core/devices/cpu_io/cpu_io.h"
#include "firmware_core/devices/keyboard/keyboard.h"
#include "firmware_core/devices/pci/pci.h"
#include "firmware_core/devices/screen/screen.h"
#include "firmware_core/devices/serial/serial.h"
#include "firmware_core/devices/virtio/block.h"
#include "firmware_core/devices/virtio/network.h"
#include "firmware_core/dxe/core.h"
#include "firmware_core/dxe/dispatcher.h"
#include "firmware_core/dxe/events.h"
#include "firmware_core/dxe/pages.h"
#include "firmware_core/image/machine_platform.h"
#include "firmware_core/parts/portable_parts.h"
#include "firmware_core/processors/processors.h"
#include "firmware_core/resume/owner.h"
#include "firmware_core/tables/acpi/acpi.h"
#include "firmware_core/tables/smbios/smbios.h"
#include "firmware_core/tpm/hierarchy_lock.h"
#include "firmware_core/tpm/tcg2.h"
#include "uefi/lumvo/fixed_areas.h"

namespace lumvo::firmware_core::image {
namespace {

// The built-in parts that touch hardware, in the order in which they start.
constexpr dxe::Part kMachineParts[] = {
    {u"CpuIo", devices::cpu_io::InstallCpuIo},
    {u"Pci", devices::pci::InstallPci},
    {u"VirtioBlock", devices::virtio::InstallBlockDriver},
    {u"VirtioNetwork", devices::virtio::InstallNetworkDriver},
    {u"Serial", devices::serial::InstallSerial},
    {u"Vga", devices::screen::InstallVgaDriver},
    {u"GraphicsConsole", devices::screen::InstallTextDriver},
    {u"Keyboard", devices::keyboard::InstallKeyboard},
    {u"Acpi", tables::acpi::InstallAcpi},
    {u"Smbios", tables::smbios::InstallSmbios},
    {u"ResumeOwner", resume::InstallResumeOwner},
    {u"Tcg2", tpm::InstallTcg2},
    {u"TpmHierarchyLock", tpm::InstallHierarchyLock},
    {u"ProcessorMtrrs", processors::InstallMtrrCopy},
};

constinit MachinePlatform machine;

// The operating system maps it for the variable services.
void DescribeVariableFlash() {
  dxe::DescribePages({kVariableFlashArea.base / EFI_PAGE_SIZE, kVariableFlashArea.End() / EFI_PAGE_SIZE},
                     {EfiMemoryMappedIO, false});
}

// Returns only if there is too little memory to begin with.
Result<void> Boot(void* hob_list) {
  machine.Start();
  DescribeVariableFlash();
  TRY(dxe::StartServices(machine, hob_list));
  TRY(dxe::StartImageServices(hob_list));
  parts::InstallFirstParts();
  dxe::DispatchAPriori();
  parts::InstallPortableParts();
  dxe::InstallParts(kMachineParts);
  Ignore(dxe::Dispatch());
  dxe::SignalGroup(EFI_END_OF_DXE_EVENT_GROUP_GUID);
  boot::Run();
}

}  // namespace

IMAGE_ENTRY void ImageEntry(void* hob_list) {
  Ignore(Boot(hob_list));
  hardware::SpinForever();
}

}  // namespace lumvo::firmware_core::image
