// Rewrites the whole store in flash so that a power cut leaves either the old one or the new one: the new store goes to
// the spare half of the unit first, and a mark says so until it also stands in its own place.
#pragma once

#include "firmware_core/runtime/flash.h"

namespace lumvo::firmware_core::runtime {

// Copies the current store, of kVariableStoreEnd bytes, and finishes a rewrite that was cut short. The copy is good
// even when that fails, but then nothing may be written.
Result<void> ReadStore(Flash& flash, MutableBytes copy);

// The new store is these bytes, followed by erased ones.
Result<void> RewriteStore(Flash& flash, Bytes used);

}  // namespace lumvo::firmware_core::runtime
