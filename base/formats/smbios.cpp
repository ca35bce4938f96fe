// Walks SMBIOS records and their strings.
#include "base/formats/smbios.h"

#include "base/memory/byte_reader.h"

namespace lumvo::inline base {

Result<Bytes> FirstSmbiosRecord(Bytes bytes) {
  ByteReader reader(bytes);
  const auto header = TRY(reader.Peek<SMBIOS_STRUCTURE>());
  if (header.Length < sizeof(header)) return EFI_INVALID_PARAMETER;
  TRY(reader.Skip(header.Length));
  TRY(reader.ReadTerminatedAscii());
  while (!TRY(reader.ReadTerminatedAscii()).empty()) continue;
  return bytes.first(reader.Position());
}

std::optional<AsciiText> SmbiosString(Bytes record, size_t number) {
  if (number == 0 || record.size() < sizeof(SMBIOS_STRUCTURE)) return std::nullopt;
  ByteReader reader(record);
  if (!reader.Skip(Load<SMBIOS_STRUCTURE>(record).Length)) return std::nullopt;
  for (size_t index = 1;; ++index) {
    const Result<AsciiText> text = reader.ReadTerminatedAscii();
    if (!text || text->empty()) return std::nullopt;
    if (index == number) return *text;
  }
}

}  // namespace lumvo::inline base
