// The runtime services of the real machine, in an image of their own so that the operating system keeps nothing else.
#include "base/machine/chipset.h"
#include "firmware_core/runtime/command_flash.h"
#include "firmware_core/runtime/phase.h"
#include "firmware_core/runtime/services.h"
#include "pcd/client.h"
#include "uefi/lumvo/fixed_areas.h"

namespace lumvo::firmware_core::runtime {
namespace {

// Made by the linker, so that its table of methods is relocated with the image.
constinit CommandFlash flash;

MutableBytes StoreCopy() {
  const uint64_t address = pcd::ReadPcd(kPcdVariableStoreCopy);
  return address == 0 ? MutableBytes() : MutableBytesAt(PointerAt(address), kVariableFlashArea.size);
}

Result<void> Start() {
  flash.Attach(MutableBytesAt(PointerAt(kVariableFlashArea.base), kVariableFlashArea.size));
  // This first use of a port also settles what kind of guest this is, while the page that says so is still mapped.
  const Result<uint16_t> ports = LocatePmIoBlock();
  TRY(InstallRuntimeServices({flash, StoreCopy(), ports ? std::optional(*ports) : std::nullopt}));
  return OnAddressChange(Notify::Of<&CommandFlash::ConvertAddresses>(flash));
}

}  // namespace
}  // namespace lumvo::firmware_core::runtime

EFI_STATUS lumvo::Main() { return firmware_core::runtime::Start().Status(); }
