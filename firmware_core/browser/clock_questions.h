// Date and time questions whose value is that of the machine's clock.
#pragma once

#include "firmware_core/browser/open_form_set.h"

namespace lumvo::firmware_core::browser {

bool IsClockQuestion(const Item& item);

// If the clock cannot be read, the value becomes the one that is shown as unknown.
void ReadClock(Item& item);
Result<void> WriteClock(const Item& item, Bytes value);

}  // namespace lumvo::firmware_core::browser
