// The encoder of the standard's compressed form. Every choice that the form leaves open is fixed, so that the same
// input always gives the same bytes.
#pragma once

#include "base/memory/bytes.h"

namespace lumvo::shell::commands::debug::files {

// Stores what fits of the compressed form in the destination, which may be null with a size of 0, and sets the size
// to the bytes that the whole form takes: EFI_BUFFER_TOO_SMALL if it did not fit. EFI_OUT_OF_RESOURCES when the work
// buffers cannot be had.
EFI_STATUS CompressBuffer(Bytes source, uint8_t* destination, uint64_t& destination_size);

}  // namespace lumvo::shell::commands::debug::files
