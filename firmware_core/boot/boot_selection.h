// Boot selection: what the firmware does once its drivers are loaded.
#pragma once

namespace lumvo::firmware_core::boot {

// Connects the machine's devices and boots, or shows the setup screens, for as long as the machine is the firmware's.
// The setup application and the shell are looked for in the volume that the running image came from.
[[noreturn]] void Run();

}  // namespace lumvo::firmware_core::boot
