// The walk over a structure table, by handle.
#include "shell/commands/debug/smbios/structure.h"

namespace lumvo::shell::commands::debug::smbios {
namespace {

uint16_t HandleAt(Bytes table, size_t offset) {
  if (offset >= table.size() || table.size() - offset < sizeof(SMBIOS_STRUCTURE)) return kNoHandle;
  return Load<SMBIOS_STRUCTURE>(table, offset).Handle;
}

}  // namespace

std::optional<FoundStructure> FindSmbiosStructure(const Table& table, uint16_t handle) {
  for (size_t offset = 0; offset < table.bytes.size();) {
    const Result<Bytes> record = FirstSmbiosRecord(table.bytes.subspan(offset));
    if (!record) return std::nullopt;
    const Structure structure(*record);
    const size_t next = offset + record->size();
    if (structure.Handle() == handle) return FoundStructure{structure, offset, HandleAt(table.bytes, next)};
    offset = next;
  }
  return std::nullopt;
}

uint16_t FirstHandle(const Table& table) { return HandleAt(table.bytes, 0); }

Bytes ReadPhysicalMemory(uint64_t address, uint64_t size) { return BytesAt(PointerAt(address), size); }

}  // namespace lumvo::shell::commands::debug::smbios
