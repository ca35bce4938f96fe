// The services on top of the mapping list.
#include "shell/lib/volumes.h"

#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "shell/lib/collation.h"
#include "shell/lib/consistent_name.h"
#include "shell/lib/environment.h"
#include "shell/lib/file_object.h"
#include "shell/lib/mappings.h"
#include "shell/lib/paths.h"
#include "uefi/protocol/block_io.h"

namespace lumvo::shell::inline lib {
namespace {

// Each open file carries its volume along, so that nothing has to keep or search a list of them.
class VolumeFile final : public WrappedFile {
 public:
  VolumeFile(File file, EFI_HANDLE volume) : WrappedFile(std::move(file)), volume_(volume) {}

 private:
  // VolumeOf reads this through FileObject, for a root and for anything opened below it.
  EFI_HANDLE Volume() const override { return volume_; }

  Result<void> Open(EFI_FILE_PROTOCOL*& opened, TerminatedText name, uint64_t mode, uint64_t attributes) override {
    // The new file is wrapped with the same volume, so the handle is handed down from the root to
    // files opened from files. Release leaves the caller as the owner.
    opened = TRY(MakeFile<VolumeFile>(TRY(Wrapped().Open(name, mode, attributes)), volume_)).Release();
    return {};
  }

  EFI_HANDLE volume_;
};

Result<PathMatch> LocateFileSystem(DevicePathView device_path) {
  const Result<PathMatch> match = LocateDevicePath(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, device_path);
  // Whatever the lookup failed with, callers see EFI_NOT_FOUND.
  if (!match) return EFI_NOT_FOUND;
  return match;
}

// List order decides when several mappings reach the same file system. Entries that reach none,
// such as those of bare block devices, are skipped.
Result<TerminatedText> FirstMappingOf(EFI_HANDLE file_system) {
  for (const MappingEntry& entry : Mappings()) {
    const Result<PathMatch> match = LocateFileSystem(entry.device_path);
    if (match && match->handle == file_system) return entry.name.View();
  }
  return EFI_NOT_FOUND;
}

// Plain joining is enough because FromRoot stores directories with a leading backslash: "FS0:" and
// "\efi" give "FS0:\efi", and an empty directory gives "FS0:".
Result<String> DirectoryOf(const MappingEntry& entry) { return String::Join({entry.name, entry.current_directory}); }

// Empty for the root; otherwise one backslash in front and none behind.
Result<String> FromRoot(Text directory) {
  String normal = TRY(NormalizePath(TRY(JoinPath({}, directory))));
  normal.Truncate(TrimEnd(normal, u"\\").size());
  return normal;
}

}  // namespace

Result<void> SetMapService(std::optional<DevicePathView> device_path, Text name) {
  if (!name.ends_with(u':')) return EFI_INVALID_PARAMETER;
  if (!device_path) return RemoveMapping(name);
  if (!LocateFileSystem(*device_path) && !LocateDevicePath(EFI_BLOCK_IO_PROTOCOL::kGuid, *device_path)) {
    return EFI_INVALID_PARAMETER;
  }
  // The path may be that of the entry that goes.
  const DevicePath path = TRY(CloneDevicePath(*device_path));
  // Noted before the removal, which takes the entry away. The null test matters: with no current
  // mapping and a new name, both pointers are null and would compare equal.
  const bool was_current = CurrentMapping() != nullptr && CurrentMapping() == FindMapEntry(name);
  // A name that is not mapped yet is no error here.
  Ignore(RemoveMapping(name));
  TRY(AddMappingAndSearchPath(name, path, false));
  // The entry is looked up afresh, since the replacement is not the object that was current
  // before.
  if (was_current) SetCurrentMapping(FindMapEntry(name));
  return {};
}

Result<DevicePathView> GetDevicePathFromMapService(Text name) {
  const MappingEntry* entry = FindMapEntry(TRY(String::Join({name, name.ends_with(u':') ? u"" : u":"})));
  if (entry == nullptr) return EFI_NOT_FOUND;
  return entry->device_path.View();
}

Result<String> GetMapFromDevicePathService(DevicePathView device_path) {
  String names;
  for (const MappingEntry& entry : Mappings()) {
    // An entry counts when either comparison matches; the one by text runs only if the paths
    // differ.
    if (entry.device_path != device_path && CompareDevicePathsByText(entry.device_path, device_path) != 0) continue;
    names = TRY(String::Join({names, names.empty() ? u"" : u";", entry.name}));
  }
  if (names.empty()) return EFI_NOT_FOUND;
  return names;
}

Result<DevicePath> GetDevicePathFromFilePathService(Text path) {
  const String absolute = TRY(MakeAbsolute(path));
  const MappingEntry* entry = FindMapEntry(MappingOf(absolute));
  if (entry == nullptr) return EFI_NOT_FOUND;
  const Text file = WithoutMapping(absolute);
  // MakeAbsolute copies a path that has a mapping, so "fs0:/" and "fs0:." arrive here unresolved;
  // both stand for the root.
  return BuildPathToFile(TRY(LocateFileSystem(entry->device_path)).handle, file == u"/" || file == u"." ? u"\\" : file);
}

Result<String> GetFilePathFromDevicePathService(DevicePathView device_path) {
  const PathMatch match = TRY(LocateFileSystem(device_path));
  // A file system without a mapping fails here with EFI_NOT_FOUND, even though it was located.
  String path = TRY(String::From(TRY(FirstMappingOf(match.handle))));
  for (const DevicePathNode node : match.remaining) {
    // Behind the file system's own path only file nodes can become text. With no nodes left, the
    // result is the mapping name alone.
    if (!node.Is<FILEPATH_DEVICE_PATH>()) return EFI_UNSUPPORTED;
    path = TRY(JoinPath(path, TRY(String::FromBytes(node.Tail()))));
  }
  return path;
}

Result<File> OpenRootService(DevicePathView device_path) {
  return OpenRootByHandleService(TRY(LocateFileSystem(device_path)).handle);
}

Result<File> OpenRootByHandleService(EFI_HANDLE device) {
  // A handle must carry a device path as well as the file system to count as a volume.
  if (!HasProtocol(device, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid) || !DevicePathOfHandle(device)) return EFI_NOT_FOUND;
  return MakeFile<VolumeFile>(TRY(File::OpenVolume(device)), device);
}

EFI_HANDLE VolumeOf(const File& file) {
  const FileObject* object = FileObject::Behind(file.Get());
  return object == nullptr ? nullptr : object->Volume();
}

Result<String> PathOfFileHandle(const File& file) { return String::From(TRY(FirstMappingOf(VolumeOf(file)))); }

Result<String> QueryCurrentDir(Text mapping) {
  if (Mappings().empty()) return EFI_NOT_FOUND;
  // This answer comes from the variable, not from the mapping list, so SetCurDirService and
  // ForgetCurrentDir have to keep the two in step.
  if (mapping.empty()) return ReadEnvVariable(kCurrentDirectoryVariable);
  const MappingEntry* entry = FindMapEntry(mapping);
  if (entry == nullptr) return EFI_NOT_FOUND;
  return DirectoryOf(*entry);
}

Result<void> SetCurDirService(std::optional<Text> mapping, Text directory) {
  if (Mappings().empty()) return EFI_NOT_FOUND;
  const Text named = MappingOf(directory);
  // An explicit mapping goes first, then one named in the directory, then the current one:
  // "fs1:\efi" picks fs1, "\efi" the current mapping.
  MappingEntry* entry = mapping ? FindMapEntry(*mapping) : named.empty() ? CurrentMapping() : FindMapEntry(named);
  // With an explicit mapping, an unknown name or a second name inside the directory is a bad
  // parameter; without one, an unknown name is EFI_NOT_FOUND below.
  if (mapping && (entry == nullptr || !named.empty())) return EFI_INVALID_PARAMETER;
  if (entry == nullptr) return EFI_NOT_FOUND;

  // A mapping name alone goes back to the directory that the mapping was left in.
  if (named.empty() || named != directory) entry->current_directory = TRY(FromRoot(WithoutMapping(directory)));
  if (!named.empty()) SetCurrentMapping(entry);
  // The variable mirrors the current mapping only; for another one, storing the directory in its
  // entry is all. A mapping named in the directory has just become current and goes on.
  if (entry != CurrentMapping()) return {};
  return SetEnvironmentValue(kCurrentDirectoryVariable, TRY(DirectoryOf(*entry)));
}

void ForgetCurrentDir() {
  Ignore(SetEnvironmentValue(kCurrentDirectoryVariable, {}));
  // Otherwise naming the mapping would lead straight back to the directory that is gone.
  if (MappingEntry* current = CurrentMapping()) current->current_directory.Clear();
  // This comes last because the step before finds the entry through the current mapping.
  SetCurrentMapping(nullptr);
}

Result<String> MakeAbsolute(Text path) {
  return MappingOf(path).empty() ? ResolvePath(TRY(QueryCurrentDir()), path) : String::From(path);
}

Result<String> MakeFullPath(Text path) {
  const Result<String> directory = QueryCurrentDir(MappingOf(path));
  // An unknown mapping or a missing current directory leaves the path merely normalised; other
  // errors are passed on.
  if (directory.Status() == EFI_NOT_FOUND) return NormalizePath(path);
  TRY(directory.Status());
  // With "FS1:\efi" as the directory, "fs1:a" becomes "FS1:\efi\a".
  return NormalizePath(TRY(ResolvePath(*directory, WithoutMapping(path))));
}

}  // namespace lumvo::shell::inline lib
