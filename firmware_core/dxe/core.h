// Starts the DXE core, and the parts that are linked into its image.
#pragma once

#include <span>

#include "base/text/text.h"
#include "firmware_core/dxe/platform.h"

namespace lumvo::firmware_core::dxe {

// A part is written like any driver, and gets an image handle of its own.
struct Part {
  TerminatedText name;
  Result<void> (*install)(EFI_HANDLE image);
};

// The first step, with interrupts disabled. Afterwards there is memory and a system table, and base is bound to it.
Result<void> StartServices(Platform& machine, void* hob_list);

// The second: publishes the volumes, the core's image and the tables, and lowers the priority to TPL_APPLICATION.
Result<void> StartImageServices(void* hob_list);

// A part that fails is left out; the machine may well boot without it.
void InstallParts(std::span<const Part> parts);

}  // namespace lumvo::firmware_core::dxe
