// Reads and writes a volume's information record.
#include "shell/commands/files/volume_info.h"

#include "base/containers/buffer.h"
#include "base/memory/byte_reader.h"
#include "shell/lib/files.h"
#include "shell/lib/paths.h"

namespace lumvo::shell::commands::files {

Result<VolumeInfo> ReadVolumeInfo(const File& file) {
  const Buffer record = TRY(file.Info(EFI_FILE_SYSTEM_INFO::kGuid));
  ByteReader reader(record, EFI_VOLUME_CORRUPTED);
  const auto fields = TRY(reader.Read<EFI_FILE_SYSTEM_INFO>());
  return VolumeInfo{fields, TRY(String::FromBytes(reader.Rest()))};
}

Result<void> WriteVolumeLabel(const File& file, TerminatedText label) {
  EFI_FILE_SYSTEM_INFO fields = TRY(ReadVolumeInfo(file)).fields;
  fields.Size = sizeof(fields) + WideStrByteSize(label);
  const Buffer record = TRY(BufferBuilder().Write(fields).WriteBytes(label.BytesWithTerminator()).Finish());
  return file.SetInfo(EFI_FILE_SYSTEM_INFO::kGuid, record);
}

Result<VolumeInfo> ReadVolumeInfo(Text full_name) {
  const String root = TRY(JoinPath(MappingOf(full_name), {}));
  return ReadVolumeInfo(TRY(OpenFileByPath(root)));
}

}  // namespace lumvo::shell::commands::files
