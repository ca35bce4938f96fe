// The shell protocol of the UEFI Shell standard, version 2.2: what a shell offers to the programs it starts.
#pragma once

#include "uefi/types.h"

struct EFI_DEVICE_PATH_PROTOCOL;
struct EFI_FILE_INFO;
struct EFI_FILE_PROTOCOL;

// Opaque to the standard's callers; every handle of our shell is a file protocol.
using SHELL_FILE_HANDLE = EFI_FILE_PROTOCOL*;

// How a command ended: the code of an EFI_STATUS without its error bit.
enum class SHELL_STATUS : uint32_t {
  SHELL_SUCCESS = 0,
  SHELL_LOAD_ERROR = 1,
  SHELL_INVALID_PARAMETER = 2,
  SHELL_UNSUPPORTED = 3,
  SHELL_BAD_BUFFER_SIZE = 4,
  SHELL_BUFFER_TOO_SMALL = 5,
  SHELL_NOT_READY = 6,
  SHELL_DEVICE_ERROR = 7,
  SHELL_WRITE_PROTECTED = 8,
  SHELL_OUT_OF_RESOURCES = 9,
  SHELL_VOLUME_CORRUPTED = 10,
  SHELL_VOLUME_FULL = 11,
  SHELL_NO_MEDIA = 12,
  SHELL_MEDIA_CHANGED = 13,
  SHELL_NOT_FOUND = 14,
  SHELL_ACCESS_DENIED = 15,
  SHELL_TIMEOUT = 18,
  SHELL_NOT_STARTED = 19,
  SHELL_ALREADY_STARTED = 20,
  SHELL_ABORTED = 21,
  SHELL_INCOMPATIBLE_VERSION = 25,
  SHELL_SECURITY_VIOLATION = 26,
  SHELL_NOT_EQUAL = 27,
};
using enum SHELL_STATUS;

// A list of these hangs from a head record of the same type, of which only the link counts.
struct EFI_SHELL_FILE_INFO {
  LIST_ENTRY Link;
  EFI_STATUS Status;  // Of opening the file.
  const CHAR16* FullName;
  const CHAR16* FileName;
  SHELL_FILE_HANDLE Handle;
  EFI_FILE_INFO* Info;
};
static_assert(sizeof(EFI_SHELL_FILE_INFO) == 56);

using EFI_SHELL_DEVICE_NAME_FLAGS = uint32_t;
inline constexpr EFI_SHELL_DEVICE_NAME_FLAGS EFI_DEVICE_NAME_USE_COMPONENT_NAME = 0x1;
inline constexpr EFI_SHELL_DEVICE_NAME_FLAGS EFI_DEVICE_NAME_USE_DEVICE_PATH = 0x2;

inline constexpr uint32_t SHELL_MAJOR_VERSION = 2;
inline constexpr uint32_t SHELL_MINOR_VERSION = 2;

struct EFI_SHELL_PROTOCOL {
  static constexpr EFI_GUID kGuid = "6302D008-7F9B-4F30-87AC-60C9FEF5DA4E"_guid;

  EFI_STATUS (*Execute)(const EFI_HANDLE* parent_image, const CHAR16* command_line, const CHAR16* const* environment,
                        EFI_STATUS* status_code);
  const CHAR16* (*GetEnv)(const CHAR16* name);
  EFI_STATUS (*SetEnv)(const CHAR16* name, const CHAR16* value, BOOLEAN is_volatile);
  const CHAR16* (*GetAlias)(const CHAR16* alias, BOOLEAN* is_volatile);
  EFI_STATUS (*SetAlias)(const CHAR16* command, const CHAR16* alias, BOOLEAN replace, BOOLEAN is_volatile);
  EFI_STATUS (*GetHelpText)(const CHAR16* command, const CHAR16* sections, CHAR16** help_text);
  const EFI_DEVICE_PATH_PROTOCOL* (*GetDevicePathFromMap)(const CHAR16* mapping);
  const CHAR16* (*GetMapFromDevicePath)(const EFI_DEVICE_PATH_PROTOCOL** device_path);
  EFI_DEVICE_PATH_PROTOCOL* (*GetDevicePathFromFilePath)(const CHAR16* path);
  CHAR16* (*GetFilePathFromDevicePath)(const EFI_DEVICE_PATH_PROTOCOL* device_path);
  EFI_STATUS (*SetMap)(const EFI_DEVICE_PATH_PROTOCOL* device_path, const CHAR16* mapping);
  const CHAR16* (*GetCurDir)(const CHAR16* mapping);
  EFI_STATUS (*SetCurDir)(const CHAR16* mapping, const CHAR16* directory);
  EFI_STATUS (*OpenFileList)(const CHAR16* path, uint64_t open_mode, EFI_SHELL_FILE_INFO** file_list);
  EFI_STATUS (*FreeFileList)(EFI_SHELL_FILE_INFO** file_list);
  EFI_STATUS (*RemoveDupInFileList)(EFI_SHELL_FILE_INFO** file_list);
  BOOLEAN (*BatchIsActive)();
  BOOLEAN (*IsRootShell)();
  void (*EnablePageBreak)();
  void (*DisablePageBreak)();
  BOOLEAN (*GetPageBreak)();
  EFI_STATUS (*GetDeviceName)(EFI_HANDLE device, EFI_SHELL_DEVICE_NAME_FLAGS flags, const char* language,
                              CHAR16** name);
  EFI_FILE_INFO* (*GetFileInfo)(SHELL_FILE_HANDLE file);
  EFI_STATUS (*SetFileInfo)(SHELL_FILE_HANDLE file, const EFI_FILE_INFO* info);
  EFI_STATUS (*OpenFileByName)(const CHAR16* name, SHELL_FILE_HANDLE* file, uint64_t open_mode);
  EFI_STATUS (*CloseFile)(SHELL_FILE_HANDLE file);
  EFI_STATUS (*CreateFile)(const CHAR16* name, uint64_t attributes, SHELL_FILE_HANDLE* file);
  EFI_STATUS (*ReadFile)(SHELL_FILE_HANDLE file, size_t* size, void* buffer);
  EFI_STATUS (*WriteFile)(SHELL_FILE_HANDLE file, size_t* size, const void* buffer);
  EFI_STATUS (*DeleteFile)(SHELL_FILE_HANDLE file);
  EFI_STATUS (*DeleteFileByName)(const CHAR16* name);
  EFI_STATUS (*GetFilePosition)(SHELL_FILE_HANDLE file, uint64_t* position);
  EFI_STATUS (*SetFilePosition)(SHELL_FILE_HANDLE file, uint64_t position);
  EFI_STATUS (*FlushFile)(SHELL_FILE_HANDLE file);
  EFI_STATUS (*FindFiles)(const CHAR16* pattern, EFI_SHELL_FILE_INFO** file_list);
  EFI_STATUS (*FindFilesInDir)(SHELL_FILE_HANDLE directory, EFI_SHELL_FILE_INFO** file_list);
  EFI_STATUS (*GetFileSize)(SHELL_FILE_HANDLE file, uint64_t* size);
  EFI_STATUS (*OpenRoot)(const EFI_DEVICE_PATH_PROTOCOL* device_path, SHELL_FILE_HANDLE* root);
  EFI_STATUS (*OpenRootByHandle)(EFI_HANDLE device, SHELL_FILE_HANDLE* root);
  EFI_EVENT ExecutionBreak;
  uint32_t MajorVersion;
  uint32_t MinorVersion;
  EFI_STATUS (*RegisterGuidName)(const EFI_GUID* guid, const CHAR16* name);
  EFI_STATUS (*GetGuidName)(const EFI_GUID* guid, const CHAR16** name);
  EFI_STATUS (*GetGuidFromName)(const CHAR16* name, EFI_GUID* guid);
  const CHAR16* (*GetEnvEx)(const CHAR16* name, uint32_t* attributes);
};
static_assert(sizeof(EFI_SHELL_PROTOCOL) == 360);
