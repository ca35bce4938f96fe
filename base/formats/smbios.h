// SMBIOS records as they lie in a table: where each one ends, and its strings. Every reader of a structure table, the
// firmware's and the shell's, walks it with these.
#pragma once

#include <optional>

#include "base/result/result.h"
#include "base/text/text.h"
#include "uefi/industry/smbios.h"

namespace lumvo::inline base {

// The record at the start of the bytes, with its strings and the zeros that end them. EFI_INVALID_PARAMETER when its
// length byte is shorter than its header, or when it runs past the bytes. No byte behind it is read.
Result<Bytes> FirstSmbiosRecord(Bytes bytes);

// String number of a whole record, counted from 1; nothing for 0 or for a number beyond its set.
std::optional<AsciiText> SmbiosString(Bytes record, size_t number);

}  // namespace lumvo::inline base
