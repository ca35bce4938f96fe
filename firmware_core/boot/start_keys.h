// What the user asks for from the keyboard while the machine starts.
#pragma once

#include <optional>

#include "uefi/types.h"

namespace lumvo::firmware_core::boot {

struct StartRequest {
  bool setup = false;
  std::optional<uint16_t> boot_option;
};

// Listens for F2, Esc and the hot keys, without taking any key from the console.
void WatchStartKeys();

// Waits for a request until the time is over or Enter is pressed, and stops listening. With no time-out and no request,
// what was typed ahead is left for the program that is about to start.
StartRequest TakeStartRequest(uint16_t timeout_seconds);

}  // namespace lumvo::firmware_core::boot
