// Turns names into open files.
#include "shell/lib/files.h"

#include "base/device_path/handles.h"
#include "shell/lib/collation.h"
#include "shell/lib/environment.h"
#include "shell/lib/paths.h"
#include "shell/lib/special_files.h"
#include "shell/lib/streams.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::inline lib {
namespace {

constexpr Text kVariablePrefix = u">v";

Result<void> CreateParents(const File& directory, Text name) {
  name = TrimEnd(name, u"\\");
  for (size_t end = name.find(u'\\', 1); end != Text::npos; end = name.find(u'\\', end + 1)) {
    const String parent = TRY(String::From(name.substr(0, end)));
    if (!directory.Open(parent)) TRY(directory.Open(parent, kCreateMode, EFI_FILE_DIRECTORY));
  }
  return {};
}

Result<File> OpenBelow(const File& directory, TerminatedText name, uint64_t mode, uint64_t attributes) {
  Result<File> file = directory.Open(name, mode, attributes);
  if (file.Status() != EFI_NOT_FOUND || (mode & EFI_FILE_MODE_CREATE) == 0) return file;
  TRY(CreateParents(directory, name));
  return directory.Open(name, mode, attributes);
}

Result<File> OpenOnVolume(Text name, uint64_t mode, uint64_t attributes) {
  return OpenFileAlongDevicePath(TRY(GetDevicePathFromFilePathService(name)), mode, attributes);
}

Result<File> OpenVariable(Text name, uint64_t mode) {
  const String variable = TRY(String::From(name.substr(kVariablePrefix.size())));
  if (!TRY(IsVariableVolatile(variable)) && (mode & EFI_FILE_MODE_WRITE) != 0) return EFI_INVALID_PARAMETER;
  return OpenVariableFile(variable);
}

Result<File> OpenStream(EFI_FILE_PROTOCOL* stream, uint64_t mode, uint64_t wrong_direction) {
  if ((mode & wrong_direction) != 0) return EFI_INVALID_PARAMETER;
  return File(stream);
}

// Only a lack of memory ends a search.
Result<bool> NamesFile(Text candidate) {
  const EFI_STATUS status = IsFilePath(candidate).Status();
  if (status == EFI_OUT_OF_RESOURCES) return status;
  return status == EFI_SUCCESS;
}

}  // namespace

bool IsNulName(Text name) { return EqualsNoCase(name, u"NUL") || EqualsNoCase(name, u"NULL"); }

Result<File> OpenFileAlongDevicePath(DevicePathView device_path, uint64_t mode, uint64_t attributes) {
  File file = TRY(OpenRootService(device_path));
  const DevicePathView nodes = TRY(LocateDevicePath(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, device_path)).remaining;
  for (const DevicePathNode node : nodes) {
    if (!node.Is<FILEPATH_DEVICE_PATH>()) return EFI_UNSUPPORTED;
    const bool is_parent = !nodes.After(node).empty() && (mode & EFI_FILE_MODE_CREATE) != 0;
    file = TRY(OpenBelow(file, TRY(String::FromBytes(node.Tail())), mode, is_parent ? EFI_FILE_DIRECTORY : attributes));
  }
  return file;
}

Result<File> OpenFileByNameService(Text name, uint64_t mode) {
  if (name == u">i") return OpenStream(OwnParameters().StdIn, mode, EFI_FILE_MODE_WRITE);
  if (name == u">o") return OpenStream(StdOutFile(), mode, EFI_FILE_MODE_READ);
  if (name == u">e") return OpenStream(StdErrFile(), mode, EFI_FILE_MODE_READ);
  if (IsNulName(name)) return File(NulFile());
  return name.starts_with(kVariablePrefix) ? OpenVariable(name, mode) : OpenOnVolume(name, mode, 0);
}

Result<File> CreateFileService(Text name, uint64_t attributes) {
  return name.starts_with(kVariablePrefix) ? OpenVariable(name, kCreateMode)
                                           : OpenOnVolume(name, kCreateMode, attributes);
}

Result<File> OpenFileByPath(Text name, uint64_t mode, uint64_t attributes) {
  const bool create = (mode & EFI_FILE_MODE_CREATE) != 0;
  if (create && (attributes & EFI_FILE_DIRECTORY) != 0) return MakeDirectory(name);
  File file = TRY(OpenFileByNameService(name, mode));
  if (create && VolumeOf(file) != nullptr) {
    FileInfo info = TRY(file.Info());
    if (std::exchange(info->Attribute, attributes) != attributes) TRY(file.SetInfo(info));
  }
  return file;
}

EFI_STATUS DeleteFileByPath(Text name) {
  if (name.starts_with(kVariablePrefix)) return TRY(OpenVariable(name, kReadWriteMode)).Delete();
  const DevicePath device_path = TRY(GetDevicePathFromFilePathService(name));
  Result<File> file = OpenFileAlongDevicePath(device_path, kReadWriteMode);
  if (file.Status() == EFI_NOT_FOUND) return EFI_SUCCESS;
  return TRY(std::move(file)).Delete();
}

Result<uint64_t> FileSizeFromInfo(const File& file) {
  const Result<FileInfo> info = file.Info();
  if (!info) return info.error() == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_DEVICE_ERROR;
  return (*info)->FileSize;
}

Result<void> IsOpenDirectory(const File& file) {
  const Result<FileInfo> info = file.Info();
  if (!info) return info.error() == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_INVALID_PARAMETER;
  return info->IsDirectory() ? EFI_SUCCESS : EFI_NOT_FOUND;
}

Result<void> IsFilePath(Text name) {
  const EFI_STATUS status = IsOpenDirectory(TRY(OpenFileByPath(name))).Status();
  if (status == EFI_NOT_FOUND) return {};
  return status == EFI_SUCCESS ? EFI_NOT_FOUND : status;
}

Result<void> IsDirectoryPath(Text name) {
  const Result<File> file = OpenFileByPath(name);
  if (file) return IsOpenDirectory(*file);
  const Text rest = WithoutMapping(name);
  const bool is_root = !MappingOf(name).empty() && (rest.empty() || rest == u"\\" || rest == u"/" || rest == u".");
  return is_root && GetDevicePathFromMapService(MappingOf(name)) ? EFI_SUCCESS : file.error();
}

Result<String> FindFileAlongPath(Text name) {
  if (TRY(NamesFile(name))) return String::From(name);
  for (const Text variable : {kCurrentDirectoryVariable, kSearchPathVariable}) {
    const Result<String> directories = ReadEnvVariable(variable);
    if (directories.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
    for (Text rest = directories ? directories->View() : Text(); !rest.empty();) {
      String candidate = TRY(JoinPath(TakeField(rest, u';'), name));
      if (TRY(NamesFile(candidate))) return candidate;
    }
  }
  return EFI_NOT_FOUND;
}

}  // namespace lumvo::shell::inline lib
