// The boot options that are made, and removed again, as bootable devices come and go.
#pragma once

#include "boot/load_option.h"

namespace lumvo::boot {

// The optional data of such an option.
inline constexpr EFI_GUID AutomaticOptionMarkGuid = "8108AC4E-9F11-4D59-850E-E21A522C59B2"_guid;

inline bool IsAutomaticOption(const LoadOptionRecord& option) {
  return BytesEqual(option.optional_data, BytesOf(AutomaticOptionMarkGuid));
}

// Removes those whose device has gone and appends one for each new device. Other options are left alone.
void RefreshAutoBootOptions();

}  // namespace lumvo::boot
