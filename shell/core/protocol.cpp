// Turns the pointers of the shell protocol into views and owners, and back.
#include "shell/core/protocol.h"

#include "base/services/adapter.h"
#include "shell/core/image_starter.h"
#include "shell/core/protocol_file_lists.h"
#include "shell/core/state.h"
#include "shell/lib/aliases.h"
#include "shell/lib/break.h"
#include "shell/lib/environment.h"
#include "shell/lib/files.h"
#include "shell/lib/help.h"
#include "shell/lib/inspector/component_names.h"
#include "shell/lib/inspector/guid_names.h"
#include "shell/lib/script.h"
#include "shell/lib/streams.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::core {
namespace {

using Path = EFI_DEVICE_PATH_PROTOCOL;

std::optional<Text> OptionalText(const CHAR16* text) { return text == nullptr ? std::optional<Text>() : text; }
Lifetime LifetimeFor(bool is_volatile) { return is_volatile ? Lifetime::kVolatile : Lifetime::kNonVolatile; }

// The shell frees the text after the command; null for a failure.
const CHAR16* RememberReturnedBuffer(Result<String> text) {
  if (!text || !state.returned_buffers.Append(std::move(*text))) return nullptr;
  return state.returned_buffers.back().CString();
}

// What the owner held is the caller's from here on, or null for a failure.
template <class Owner, class Pointer>
Result<void> HandOver(Result<Owner> owner, Pointer*& place) {
  place = nullptr;
  TRY(owner.Status());
  place = TRY(Result<Pointer*>(owner->Release()));
  return {};
}

template <class Pointer, class Owner>
Pointer* ReleasedOrNull(Result<Owner> owner) {
  Pointer* pointer = nullptr;
  Ignore(HandOver(std::move(owner), pointer));
  return pointer;
}

// Each name ends in a terminator, and the list in another.
Result<String> EnvironmentNames() {
  String names;
  for (const EnvironmentEntry& variable : Environment()) {
    TRY(names.Append(variable.name));
    TRY(names.Append(u'\0'));
  }
  TRY(names.Append(u'\0'));
  return names;
}

const CHAR16* GetEnvExService(const CHAR16* name, uint32_t* attributes) {
  return RememberReturnedBuffer(name == nullptr ? EnvironmentNames() : ReadEnvVariable(name, attributes));
}

const CHAR16* GetEnvService(const CHAR16* name) { return GetEnvExService(name, nullptr); }

Result<void> SetEnv(Text name, const CHAR16* value, bool is_volatile) {
  return SetEnvService(name, TerminatedText(value), LifetimeFor(is_volatile));
}

Result<String> AliasNames() {
  String names;
  for (const String& alias : TRY(ListAliases())) names = TRY(String::Join({names, alias, u";"}));
  if (names.empty()) return EFI_NOT_FOUND;
  return names;
}

const CHAR16* GetAlias(const CHAR16* name, BOOLEAN* is_volatile) {
  if (name == nullptr) return RememberReturnedBuffer(AliasNames());
  Result<Alias> alias = LookupAlias(name);
  if (!alias) return nullptr;
  if (is_volatile != nullptr) *is_volatile = alias->lifetime == Lifetime::kVolatile;
  return RememberReturnedBuffer(std::move(alias->command_text));
}

Result<void> SetAlias(const CHAR16* command, const CHAR16* alias, bool replace, bool is_volatile) {
  return SetAliasService(command, OptionalText(alias), replace, LifetimeFor(is_volatile));
}

Result<void> GetHelpText(Text command, const CHAR16* sections, CHAR16*& help) {
  return HandOver(GetHelpTextService(command, OptionalText(sections)), help);
}

const Path* GetDevicePathFromMap(Text name) {
  const Result<DevicePathView> path = GetDevicePathFromMapService(name);
  return path ? path->Raw() : nullptr;
}

// Moves the caller's pointer behind the part of the path that has the names, which is all of it.
const CHAR16* GetMapFromDevicePath(const Path*& raw) {
  const Result<DevicePathView> path = DevicePathView::From(raw);
  const CHAR16* names = path ? RememberReturnedBuffer(GetMapFromDevicePathService(*path)) : nullptr;
  if (names != nullptr) raw = (*path->end()).Raw();
  return names;
}

Path* GetDevicePathFromFilePath(Text path) { return ReleasedOrNull<Path>(GetDevicePathFromFilePathService(path)); }

CHAR16* GetFilePathFromDevicePath(const Path* raw) {
  const Result<DevicePathView> path = DevicePathView::From(raw);
  return path ? ReleasedOrNull<CHAR16>(GetFilePathFromDevicePathService(*path)) : nullptr;
}

Result<void> SetMap(const Path* raw, Text name) {
  return SetMapService(raw == nullptr ? std::optional<DevicePathView>() : TRY(DevicePathView::From(raw)), name);
}

const CHAR16* GetCurDirService(const CHAR16* mapping) {
  return RememberReturnedBuffer(QueryCurrentDir(TerminatedText(mapping)));
}

Result<void> SetCurDir(const CHAR16* mapping, Text directory) {
  return SetCurDirService(OptionalText(mapping), directory);
}

bool IsRootShellService() { return state.root_shell; }
void EnablePageBreakService() { SetPageBreak(true); }
void DisablePageBreakService() { SetPageBreak(false); }

Result<void> GetDeviceName(EFI_HANDLE device, EFI_SHELL_DEVICE_NAME_FLAGS flags, const char* language, CHAR16*& name) {
  return HandOver(GetDeviceNameService(device, flags, TerminatedAscii(language)), name);
}

EFI_FILE_INFO* QueryFileInfo(EFI_FILE_PROTOCOL& file) {
  return ReleasedOrNull<EFI_FILE_INFO>(BorrowedFile(&file).Info());
}

EFI_STATUS UpdateFileInfo(EFI_FILE_PROTOCOL& file, const EFI_FILE_INFO& info) {
  return file.SetInfo(&file, &EFI_FILE_INFO::kGuid, info.Size, &info);
}

Result<void> OpenFileByName(Text name, SHELL_FILE_HANDLE& file, uint64_t mode) {
  return HandOver(OpenFileByNameService(name, mode), file);
}

Result<void> CreateFile(Text name, uint64_t attributes, SHELL_FILE_HANDLE& file) {
  return HandOver(CreateFileService(name, attributes), file);
}

EFI_STATUS CallFileRead(EFI_FILE_PROTOCOL& file, size_t& size, void* buffer) {
  return buffer == nullptr && size != 0 ? EFI_INVALID_PARAMETER : file.Read(&file, &size, buffer);
}

EFI_STATUS CallFileWrite(EFI_FILE_PROTOCOL& file, size_t& size, const void* buffer) {
  return buffer == nullptr && size != 0 ? EFI_INVALID_PARAMETER : file.Write(&file, &size, buffer);
}

EFI_STATUS CallFileClose(EFI_FILE_PROTOCOL& file) { return file.Close(&file); }
EFI_STATUS CallFileDelete(EFI_FILE_PROTOCOL& file) { return file.Delete(&file); }
EFI_STATUS CallFileFlush(EFI_FILE_PROTOCOL& file) { return file.Flush(&file); }
EFI_STATUS CallFileGetPosition(EFI_FILE_PROTOCOL& file, uint64_t& position) {
  return file.GetPosition(&file, &position);
}
EFI_STATUS CallFileSetPosition(EFI_FILE_PROTOCOL& file, uint64_t position) { return file.SetPosition(&file, position); }

Result<void> GetFileSize(EFI_FILE_PROTOCOL& file, uint64_t& size) {
  size = TRY(FileSizeFromInfo(BorrowedFile(&file)));
  return {};
}

Result<void> OpenRoot(const Path* raw, SHELL_FILE_HANDLE& root) {
  return HandOver(OpenRootService(TRY(DevicePathView::From(raw))), root);
}

Result<void> OpenRootByHandle(EFI_HANDLE device, SHELL_FILE_HANDLE& root) {
  return HandOver(OpenRootByHandleService(device), root);
}

Result<void> GetGuidNameService(const EFI_GUID& guid, const CHAR16*& name) {
  name = RememberReturnedBuffer(TRY(NameOfGuid(guid)));
  return name == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

Result<void> GetGuidFromNameService(Text name, EFI_GUID& guid) {
  guid = TRY(GuidOfName(name));
  return {};
}

constinit EFI_SHELL_PROTOCOL protocol{
    .Execute = Function<&ExecuteService>,
    .GetEnv = GetEnvService,
    .SetEnv = Function<&SetEnv>,
    .GetAlias = GetAlias,
    .SetAlias = Function<&SetAlias>,
    .GetHelpText = Function<&GetHelpText>,
    .GetDevicePathFromMap = Function<&GetDevicePathFromMap>,
    .GetMapFromDevicePath = Function<&GetMapFromDevicePath>,
    .GetDevicePathFromFilePath = Function<&GetDevicePathFromFilePath>,
    .GetFilePathFromDevicePath = GetFilePathFromDevicePath,
    .SetMap = Function<&SetMap>,
    .GetCurDir = GetCurDirService,
    .SetCurDir = Function<&SetCurDir>,
    .OpenFileList = Function<&OpenFileListService>,
    .FreeFileList = Function<&FreeFileListService>,
    .RemoveDupInFileList = Function<&RemoveDupInFileListService>,
    .BatchIsActive = Function<&BatchIsActive>,
    .IsRootShell = Function<&IsRootShellService>,
    .EnablePageBreak = EnablePageBreakService,
    .DisablePageBreak = DisablePageBreakService,
    .GetPageBreak = Function<&PageBreakOn>,
    .GetDeviceName = Function<&GetDeviceName>,
    .GetFileInfo = Function<&QueryFileInfo>,
    .SetFileInfo = Function<&UpdateFileInfo>,
    .OpenFileByName = Function<&OpenFileByName>,
    .CloseFile = Function<&CallFileClose>,
    .CreateFile = Function<&CreateFile>,
    .ReadFile = Function<&CallFileRead>,
    .WriteFile = Function<&CallFileWrite>,
    .DeleteFile = Function<&CallFileDelete>,
    .DeleteFileByName = Function<&DeleteFileByPath>,
    .GetFilePosition = Function<&CallFileGetPosition>,
    .SetFilePosition = Function<&CallFileSetPosition>,
    .FlushFile = Function<&CallFileFlush>,
    .FindFiles = Function<&FindFilesService>,
    .FindFilesInDir = Function<&FindFilesInDirService>,
    .GetFileSize = Function<&GetFileSize>,
    .OpenRoot = Function<&OpenRoot>,
    .OpenRootByHandle = Function<&OpenRootByHandle>,
    .MajorVersion = SHELL_MAJOR_VERSION,
    .MinorVersion = SHELL_MINOR_VERSION,
    .RegisterGuidName = Function<&RegisterGuidNameEntry>,
    .GetGuidName = Function<&GetGuidNameService>,
    .GetGuidFromName = Function<&GetGuidFromNameService>,
    .GetEnvEx = GetEnvExService,
};

}  // namespace

EFI_SHELL_PROTOCOL& OwnShellProtocol() { return protocol; }

}  // namespace lumvo::shell::core
