// Opening, testing and finding files by their literal names. Beside paths, a name may be "NUL" or "NULL", ">i", ">o"
// or ">e" for a standard stream, or ">v" and the name of an environment variable.
#pragma once

#include "base/device_path/device_path.h"
#include "base/services/file.h"

namespace lumvo::shell::inline lib {

bool IsNulName(Text name);

// In create mode, missing directories on the way are created too.
Result<File> OpenFileAlongDevicePath(DevicePathView device_path, uint64_t mode, uint64_t attributes = 0);
Result<File> OpenFileByNameService(Text name, uint64_t mode);
Result<File> CreateFileService(Text name, uint64_t attributes);

// What commands open files with. In create mode the file gets exactly these attributes, also if it existed.
Result<File> OpenFileByPath(Text name, uint64_t mode = EFI_FILE_MODE_READ, uint64_t attributes = 0);

inline Result<File> MakeDirectory(Text name) { return CreateFileService(name, EFI_FILE_DIRECTORY); }

// A file that is not there is no failure; one that stays gives EFI_WARN_DELETE_FAILURE.
EFI_STATUS DeleteFileByPath(Text name);

Result<uint64_t> FileSizeFromInfo(const File& file);

// Each succeeds for yes, is EFI_NOT_FOUND for the other kind, and gives any failure to find out. The name of a mapping
// is a directory even if its root cannot be opened.
Result<void> IsOpenDirectory(const File& file);
Result<void> IsFilePath(Text name);
Result<void> IsDirectoryPath(Text name);

// The name under which a file, not a directory, is found: as it is, or in a directory of the "path" variable.
Result<String> FindFileAlongPath(Text name);

}  // namespace lumvo::shell::inline lib
