// Fills in the runtime services table.
#pragma once

#include <optional>

#include "firmware_core/runtime/flash.h"

namespace lumvo::firmware_core::runtime {

struct Board {
  Flash& flash;
  MutableBytes store_copy;  // Runtime memory that the PEI phase has set aside for the variables, if it could.
  std::optional<uint16_t> power_management_block;
};

Result<void> InstallRuntimeServices(const Board& board);

}  // namespace lumvo::firmware_core::runtime
