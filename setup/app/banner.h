// What the front page's banner says of the machine, from its SMBIOS records.
#pragma once

#include <optional>

#include "base/text/string.h"
#include "uefi/industry/smbios.h"

namespace lumvo::setup::app {

// A record as the SMBIOS protocol gives it: the formatted area and the strings behind it.
class SmbiosRecord {
 public:
  // EFI_INVALID_PARAMETER when the header is shorter than itself or the strings are not closed in time.
  static Result<SmbiosRecord> At(const SMBIOS_STRUCTURE* header);

  uint8_t type() const { return formatted_[0]; }

  // Of a field that the record may be too short for: zero then.
  template <class Field>
  Field Read(size_t offset) const {
    Field field{};
    if (offset < formatted_.size()) {
      const Bytes part = formatted_.subspan(offset, std::min(sizeof(Field), formatted_.size() - offset));
      MemoryMove(MutableBytesOf(field).first(part.size()), part);
    }
    return field;
  }

  // Number 0 is the empty string; nothing if the record has no such string, or only an empty one.
  std::optional<AsciiText> String(uint8_t number) const;

 private:
  SmbiosRecord(Bytes formatted, Bytes strings) : formatted_(formatted), strings_(strings) {}

  Bytes formatted_;
  Bytes strings_;
};

struct ProcessorSpeed {
  uint32_t gigahertz;
  uint32_t hundredths;
};
ProcessorSpeed SplitSpeed(uint16_t megahertz);

// The size of the range that a memory array mapped address record describes, in MiB.
uint64_t MappedMebibytes(const SmbiosRecord& record);

}  // namespace lumvo::setup::app
