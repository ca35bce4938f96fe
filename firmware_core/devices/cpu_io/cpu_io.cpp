// Offers the processor's memory and ports to other images.
#include "firmware_core/devices/cpu_io/cpu_io.h"

#include "base/services/protocol.h"
#include "firmware_core/devices/cpu_io/address_space.h"

namespace lumvo::firmware_core::devices::cpu_io {

Result<void> InstallCpuIo(EFI_HANDLE image) {
  static constexpr EFI_CPU_IO2_PROTOCOL kCpuIo{
      .Mem = {ReadSpace<kMemorySpace>, WriteSpace<kMemorySpace>},
      .Io = {ReadSpace<kPortSpace>, WriteSpace<kPortSpace>},
  };
  return InstallForGood(image, {&kCpuIo}).Status();
}

}  // namespace lumvo::firmware_core::devices::cpu_io
