// The file in which dmpstore saves variables: records back to back, nothing before the first or after the last. Each
// holds the name's size, the data's size, the terminated name, the vendor, the attributes, the data, and the CRC-32 of
// all that went before it in the record (all integers little-endian).
#pragma once

#include "base/containers/vector.h"
#include "base/text/string.h"

namespace lumvo::shell::commands::debug::devices {

struct VariableSaveRecord {
  String name;
  EFI_GUID vendor;
  uint32_t attributes;
  Bytes data;  // Within the file's bytes.
};

// The whole file, in its order; EFI_VOLUME_CORRUPTED when any record's sizes, name or CRC-32 is wrong, or when bytes
// are left over.
Result<Vector<VariableSaveRecord>> ParseVariableSaveFile(Bytes file);

Result<Buffer> BuildVariableSaveRecord(Text name, const EFI_GUID& vendor, uint32_t attributes, Bytes data);

}  // namespace lumvo::shell::commands::debug::devices
