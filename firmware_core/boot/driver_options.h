// The drivers that DriverOrder names.
#pragma once

namespace lumvo::firmware_core::boot {

// If one of them asks for it, all devices but the consoles are left disconnected, to be connected anew.
void StartDriverOptions();

}  // namespace lumvo::firmware_core::boot
