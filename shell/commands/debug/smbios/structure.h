// The SMBIOS tables as smbiosview reads them: a structure table bounded by its entry point, the structures in it and
// their fields, none of which can be read beyond the structure's own length.
#pragma once

#include <optional>

#include "base/formats/smbios.h"
#include "base/memory/bytes.h"

namespace lumvo::shell::commands::debug::smbios {

inline constexpr uint16_t kNoHandle = 0xFFFF;

struct Version {
  uint8_t major = 0;
  uint8_t minor = 0;

  constexpr bool AtLeast(uint8_t wanted_major, uint8_t wanted_minor) const {
    return major > wanted_major || (major == wanted_major && minor >= wanted_minor);
  }
};

// One structure: its formatted area, then its strings and the zeros that end them.
class Structure {
 public:
  // The bytes are one whole record, as FirstSmbiosRecord gives it.
  explicit Structure(Bytes record) : record_(record) {}

  uint8_t Type() const { return Load<SMBIOS_STRUCTURE>(record_).Type; }
  uint8_t Length() const { return Load<SMBIOS_STRUCTURE>(record_).Length; }
  uint16_t Handle() const { return Load<SMBIOS_STRUCTURE>(record_).Handle; }
  Bytes Whole() const { return record_; }
  Bytes Formatted() const { return record_.first(Length()); }

  // Nothing when the field lies beyond the length byte.
  template <PlainData T>
  std::optional<T> Field(size_t offset) const {
    if (offset > Length() || sizeof(T) > Length() - offset) return std::nullopt;
    return Load<T>(record_, offset);
  }

  // As many of the bytes as lie inside the formatted area.
  Bytes FieldBytes(size_t offset, size_t size) const {
    if (offset >= Length()) return {};
    return Formatted().subspan(offset, std::min<size_t>(size, Length() - offset));
  }

 private:
  Bytes record_;
};

// String number of the structure, counted from 1; nothing for 0 or for a number beyond its set.
inline std::optional<AsciiText> SmbiosStringByIndex(const Structure& structure, size_t number) {
  return SmbiosString(structure.Whole(), number);
}

// A structure table as far as its entry point allows.
struct Table {
  Bytes bytes;
  size_t count = 0;  // Of structures, as the entry point gives it or the walk found it.
  Version version;
};

struct FoundStructure {
  Structure structure;
  size_t offset;         // From the start of the table.
  uint16_t next_handle;  // kNoHandle at the end of the table.
};

// Walks the table from its start to the first structure with the handle. A damaged structure ends the walk.
std::optional<FoundStructure> FindSmbiosStructure(const Table& table, uint16_t handle);

// The handle of the table's first structure, or kNoHandle.
uint16_t FirstHandle(const Table& table);

// Where the event log of a type 15 structure is read from; the hosted fuzzer gives its own bytes.
using MemoryReader = Bytes (*)(uint64_t address, uint64_t size);

Bytes ReadPhysicalMemory(uint64_t address, uint64_t size);

struct DecodeContext {
  Version version;
  MemoryReader read_memory = ReadPhysicalMemory;
};

// Prints the fields of one structure after its dump.
void DecodeSmbiosStructure(const Structure& structure, const DecodeContext& context);

}  // namespace lumvo::shell::commands::debug::smbios
