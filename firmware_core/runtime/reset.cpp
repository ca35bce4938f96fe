// Resetting the machine and switching it off.
#include "firmware_core/runtime/reset.h"

#include "base/machine/hardware.h"
#include "base/machine/io.h"

namespace lumvo::firmware_core::runtime {
namespace {

constexpr uint16_t kKeyboardControllerPort = 0x64;
constexpr uint8_t kPulseResetLine = 0xFE;

constinit std::optional<uint16_t> power_management_block;

}  // namespace

void UsePowerManagementBlock(std::optional<uint16_t> first_port) { power_management_block = first_port; }

void ResetSystem(EFI_RESET_TYPE type, EFI_STATUS /*status*/, size_t /*data_size*/, const void* /*data*/) {
  hardware::SetInterruptsEnabled(false);
  if (type != EfiResetShutdown) {
    WritePort8(kResetControlPort, type == EfiResetWarm ? kWarmResetCommand : kColdResetCommand);
    WritePort8(kKeyboardControllerPort, kPulseResetLine);
  } else if (power_management_block) {
    WritePort16(*power_management_block + kPowerControlOffset, kPowerOffCommand);
  }
  hardware::SpinForever();
}

}  // namespace lumvo::firmware_core::runtime
