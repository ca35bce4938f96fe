// Keeps the mappings, and makes the initial ones.
#include "shell/lib/mappings.h"

#include "base/print/text_builder.h"
#include "shell/lib/collation.h"
#include "shell/lib/consistent_name.h"
#include "shell/lib/environment.h"
#include "shell/lib/paths.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/file.h"

namespace lumvo::shell::inline lib {
namespace {

constinit Vector<MappingEntry> mappings;
constinit std::optional<size_t> current_index;
constinit size_t next_file_system = 0;
constinit size_t next_block_device = 0;

size_t IndexOf(const MappingEntry& entry) { return static_cast<size_t>(&entry - mappings.data()); }

Result<void> ExtendSearchPath(Text name) {
  const Result<String> old_path = ReadEnvVariable(kSearchPathVariable);
  TextBuilder path;
  if (old_path.Status() != EFI_NOT_FOUND) path.AppendResult(old_path).Append(u';');
  path.AppendFormat(u"%s\\efi\\tools\\;%s\\efi\\boot\\;%s\\", name, name, name);
  return SetEnvironmentValue(kSearchPathVariable, TRY(path.Finish()));
}

Result<void> MapFileSystems() {
  const MappingTable table = TRY(BuildMappingTable());
  for (const DevicePathView path : TRY(SortedDevicePathsOf(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid))) {
    TRY(AddMappingAndSearchPath(TRY(NextMapName(MappingKind::kFileSystem)), path, true));
    if (const Result<String> name = BuildConsistentName(path, table)) TRY(AddMappingAndSearchPath(*name, path, false));
  }
  return {};
}

Result<void> MapBlockDevices() {
  for (const DevicePathView path : TRY(SortedDevicePathsOf(EFI_BLOCK_IO_PROTOCOL::kGuid))) {
    TRY(AddMappingAndSearchPath(TRY(NextMapName(MappingKind::kBlockDevice)), path, false));
  }
  return {};
}

Result<void> RestoreCurrentMapping() {
  const Result<String> directory = ReadEnvVariable(kCurrentDirectoryVariable);
  if (!directory) return directory.error() == EFI_NOT_FOUND ? EFI_SUCCESS : directory.error();
  if (MappingOf(*directory).empty()) return EFI_UNSUPPORTED;
  MappingEntry* entry = FindMapEntry(MappingOf(*directory));
  if (entry == nullptr) return {};
  SetCurrentMapping(entry);
  return entry->current_directory.Assign(WithoutMapping(*directory));
}

}  // namespace

std::span<const MappingEntry> Mappings() { return mappings; }

MappingEntry* FindMapEntry(Text name) {
  return mappings.FindIf([name](const MappingEntry& entry) { return EqualsNoCase(entry.name, name); });
}

MappingEntry* CurrentMapping() { return current_index ? &mappings[*current_index] : nullptr; }

void SetCurrentMapping(const MappingEntry* entry) {
  current_index = entry == nullptr ? std::nullopt : std::optional(IndexOf(*entry));
}

Result<void> AddMappingAndSearchPath(Text name, DevicePathView device_path, bool extend_search_path) {
  MappingEntry entry;
  entry.name = TRY(String::From(name));
  entry.device_path = TRY(CloneDevicePath(device_path));
  TRY(mappings.Append(std::move(entry)));
  return extend_search_path ? ExtendSearchPath(name) : EFI_SUCCESS;
}

Result<void> RemoveMapping(Text name) {
  const MappingEntry* entry = FindMapEntry(name);
  if (entry == nullptr) return EFI_NOT_FOUND;
  const size_t index = IndexOf(*entry);
  if (current_index == index) current_index.reset();
  if (current_index > index) --*current_index;
  mappings.Erase(index);
  return {};
}

void RemoveAllMappings() {
  mappings = {};
  current_index.reset();
  next_file_system = next_block_device = 0;
}

Result<String> NextMapName(MappingKind kind) {
  return kind == MappingKind::kFileSystem ? FormatText(u"FS%d:", next_file_system++)
                                          : FormatText(u"BLK%d:", next_block_device++);
}

Result<void> EstablishInitialMappings() {
  const bool had_current = current_index.has_value();
  RemoveAllMappings();
  Ignore(SetEnvironmentValue(kSearchPathVariable, {}));
  TRY(MapFileSystems());
  TRY(MapBlockDevices());
  if (had_current) TRY(RestoreCurrentMapping());
  return mappings.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

}  // namespace lumvo::shell::inline lib
