// The dmpstore save file.
#include "shell/commands/debug/devices/save_file.h"

#include "base/containers/buffer.h"
#include "base/memory/byte_reader.h"
#include "base/memory/crc32.h"

namespace lumvo::shell::commands::debug::devices {
namespace {

constexpr EFI_STATUS kCorrupted = EFI_VOLUME_CORRUPTED;

// The sizes, the vendor and the attributes.
constexpr uint64_t kFixedFields = 2 * sizeof(uint32_t) + sizeof(EFI_GUID) + sizeof(uint32_t);

Result<VariableSaveRecord> ReadRecord(ByteReader& reader) {
  const Bytes record = reader.Rest();
  const auto name_size = TRY(reader.Read<uint32_t>());
  const auto data_size = TRY(reader.Read<uint32_t>());
  // Sizes come from the file: they are added in 64 bits and must fit in what is left of it.
  const uint64_t covered = kFixedFields + name_size + data_size;
  if (covered + sizeof(uint32_t) > record.size()) return kCorrupted;
  if (name_size < sizeof(CHAR16) || name_size % sizeof(CHAR16) != 0) return kCorrupted;

  ByteReader name_reader(TRY(reader.Take(name_size)), kCorrupted);
  const Bytes characters = TRY(name_reader.ReadTerminatedText());
  if (!name_reader.AtEnd()) return kCorrupted;  // A terminator before the last character.
  const auto vendor = TRY(reader.Read<EFI_GUID>());
  const auto attributes = TRY(reader.Read<uint32_t>());
  const Bytes data = TRY(reader.Take(data_size));
  if (TRY(reader.Read<uint32_t>()) != Crc32(record.first(covered))) return kCorrupted;
  return VariableSaveRecord{TRY(String::FromBytes(characters)), vendor, attributes, data};
}

}  // namespace

Result<Vector<VariableSaveRecord>> ParseVariableSaveFile(Bytes file) {
  Vector<VariableSaveRecord> variables;
  for (ByteReader reader(file, kCorrupted); !reader.AtEnd();) TRY(variables.Append(TRY(ReadRecord(reader))));
  return variables;
}

Result<Buffer> BuildVariableSaveRecord(Text name, const EFI_GUID& vendor, uint32_t attributes, Bytes data) {
  const uint64_t name_size = (name.size() + 1) * sizeof(CHAR16);
  if (name_size > UINT32_MAX || data.size() > UINT32_MAX) return EFI_BAD_BUFFER_SIZE;
  BufferBuilder record;
  record.Write(static_cast<uint32_t>(name_size))
      .Write(static_cast<uint32_t>(data.size()))
      .Write(name)
      .Write(CHAR16{0})
      .Write(vendor)
      .Write(attributes)
      .WriteBytes(data);
  Buffer bytes = TRY(record.Finish());
  TRY(bytes.AppendAll(BytesOf(Crc32(bytes))));
  return bytes;
}

}  // namespace lumvo::shell::commands::debug::devices
