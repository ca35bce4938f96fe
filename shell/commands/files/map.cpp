// map: shows, creates, deletes and renews the mappings.
#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "shell/commands/files/commands.h"
#include "shell/commands/files/mapping_table.h"
#include "shell/lib/consistent_name.h"
#include "shell/lib/file_walk.h"
#include "shell/lib/inspector/handles.h"
#include "shell/lib/mappings.h"
#include "shell/lib/numbers.h"
#include "shell/lib/volumes.h"
#include "uefi/protocol/block_io.h"

namespace lumvo::shell::commands::files {
namespace {

using enum CommandFlagKind;

constexpr CommandFlagEntry kFlags[] = {{u"-d", kValue}, {u"-r"}, {u"-v"},         {u"-c"},
                                       {u"-f"},         {u"-u"}, {u"-t", kValue}, {u"-sfo", kValue}};

bool AsksForRefresh(const Invocation& call) {
  return std::ranges::any_of(std::initializer_list<Text>{u"-r", u"-c", u"-f", u"-u", u"-t"},
                             [&call](Text flag) { return call.HasFlag(flag); });
}

// Only the first of the device's names that matches goes.
Result<void> DeleteHandleMapping(TerminatedText pattern, EFI_HANDLE handle) {
  const Vector<String> names = TRY(MapNamesOf(handle));
  const String* name = PickMapName(names, pattern);
  return name == nullptr ? EFI_NOT_FOUND : SetMapService(std::nullopt, *name);
}

Result<void> DeleteMappings(const Invocation& call) {
  if (AsksForRefresh(call) || call.HasFlag(u"-v")) return call.Fail(EFI_INVALID_PARAMETER, kParametersConflict);
  const std::optional<TerminatedText> pattern = call.GetFlagValue(u"-d");
  if (!pattern) return call.TooFewArguments();
  const Result<HandleList> handles = HandlesWith(EFI_DEVICE_PATH_PROTOCOL::kGuid);
  if (handles.Status() == EFI_ACCESS_DENIED) return call.Fail(EFI_ACCESS_DENIED, kAccessDenied);
  if (!handles) return call.Fail(EFI_UNSUPPORTED, kFailedWithStatus, handles.error());
  bool deleted = false;
  for (const EFI_HANDLE handle : *handles) deleted |= DeleteHandleMapping(*pattern, handle).has_value();
  return deleted ? EFI_SUCCESS : call.Fail(EFI_INVALID_PARAMETER, kMappingNotFound, *pattern);
}

// Any read makes a disk's driver notice a changed medium.
void ProbeForMediaChanges() {
  for (const EFI_HANDLE handle : HandlesWith(EFI_BLOCK_IO_PROTOCOL::kGuid).value_or(HandleList())) {
    EFI_BLOCK_IO_PROTOCOL* disk = ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(handle).value_or(nullptr);
    if (disk != nullptr && !disk->Media->LogicalPartition)
      Ignore(disk->ReadBlocks(disk, disk->Media->MediaId, 0, 0, nullptr));
  }
}

Result<void> MapFileSystem(DevicePathView path, const MappingTable& table) {
  TRY(SetMapService(path, TRY(NextMapName(MappingKind::kFileSystem))));
  const Result<String> name = BuildConsistentName(path, table);
  return name ? SetMapService(path, *name) : EFI_SUCCESS;
}

Result<void> MapNewFileSystems() {
  const MappingTable table = TRY(BuildMappingTable());
  FirstFailure failure;
  for (const DevicePathView path : TRY(SortedDevicePathsOf(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid))) {
    if (GetMapFromDevicePathService(path).Status() == EFI_NOT_FOUND) failure.Note(MapFileSystem(path, table));
  }
  return failure.Outcome();
}

Result<void> RefreshMappings(const Invocation& call) {
  ProbeForMediaChanges();
  if (call.HasFlag(u"-r")) TRY(EstablishInitialMappings());
  return call.HasFlag(u"-u") ? MapNewFileSystems() : EFI_SUCCESS;
}

Result<void> PrintWithFlags(const Invocation& call) {
  const std::optional<TerminatedText> types = call.GetFlagValue(u"-t");
  const bool everything = !call.HasFlag(u"-c") && !call.HasFlag(u"-f") && !call.HasFlag(u"-t");
  MappingSelection selection{.verbose = call.HasFlag(u"-v"),
                             .consistent = everything || call.HasFlag(u"-c"),
                             .normal = everything || call.HasFlag(u"-f"),
                             .name = call.GetPositionalValue(1)};
  if (!types) return PrintMappingsOfType(call, selection);
  FirstFailure failure;
  for (Text rest = *types; selection.heading || !rest.empty(); selection.heading = false) {
    selection.type = TakeField(rest, u',');
    failure.Note(PrintMappingsOfType(call, selection));
  }
  return failure.Outcome();
}

bool IsValidMapName(Text stem) {
  const auto is_letter = [](CHAR16 c) { return WideCharUpper(c) >= u'A' && WideCharUpper(c) <= u'Z'; };
  return !stem.empty() && std::ranges::all_of(stem, [&](CHAR16 c) { return is_letter(c) || IsDecimalDigit(c); });
}

// The target is a handle's number or a mapping's name.
Result<void> CreateMapping(const Invocation& call, Text name, Text target) {
  const EFI_HANDLE handle = IndexToHandle(TextToUint64(target, kHexadecimal).value_or(0));
  if (handle == nullptr && !target.ends_with(u':')) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, target);
  const Text stem = name.substr(0, name.size() - (name.ends_with(u':') ? 1 : 0));
  if (!IsValidMapName(stem)) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, name);
  const Result<String> full_name = String::Join({stem, u":"});
  if (!full_name) return call.Fail(full_name.error(), kFailedWithStatus, full_name.error());

  const Result<DevicePathView> path =
      handle == nullptr ? GetDevicePathFromMapService(target) : DevicePathOfHandle(handle);
  if (!path && handle == nullptr) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, target);
  if (!path || !SetMapService(*path, *full_name)) return call.Fail(EFI_DEVICE_ERROR, kNoMappableTarget, target);
  return PrintMappingsOfType(call, {.name = name});
}

Result<void> MapCommandHandler(const Invocation& call) {
  const auto arguments = call.Arguments();
  if (call.HasFlag(u"-d")) return DeleteMappings(call);
  if (AsksForRefresh(call)) {
    const Result<void> refreshed = RefreshMappings(call);
    return refreshed ? PrintWithFlags(call) : call.Fail(EFI_UNSUPPORTED, kFailedWithStatus, refreshed.error());
  }
  if (arguments.empty()) return PrintWithFlags(call);
  if (arguments.size() == 1) return PrintMappingsOfType(call, {.name = arguments[0]});
  return CreateMapping(call, arguments[0], arguments[1]);
}

}  // namespace

constinit const Command kMapCommand{u"map", MapCommandHandler, kMapManual, kFlags, AtMost(2)};

}  // namespace lumvo::shell::commands::files
