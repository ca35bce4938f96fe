// Selects and prints the entries of the mapping table.
#include "shell/commands/files/mapping_table.h"

#include "base/device_path/handles.h"
#include "base/memory/byte_reader.h"
#include "base/services/protocol.h"
#include "shell/commands/files/commands.h"
#include "shell/lib/collation.h"
#include "shell/lib/inspector/handles.h"
#include "shell/lib/volumes.h"
#include "uefi/protocol/block_io.h"

namespace lumvo::shell::commands::files {
namespace {

using Names = std::span<const String>;

constexpr TerminatedText kTypePatterns[] = {u"cd*", u"hd*", u"fp*"};
constexpr TerminatedText kConsistentPatterns[] = {u"HD*", u"CD*", u"FP*", u"F*"};

// The selection's texts, as they are matched against names.
struct Patterns {
  std::optional<String> name;
  std::optional<TerminatedText> type;
};

Result<Patterns> MakePatterns(const Invocation& call, const MappingSelection& selection) {
  Patterns patterns;
  if (selection.name)
    patterns.name = TRY(String::Join({*selection.name, selection.name->ends_with(u':') ? u"" : u":"}));
  if (!selection.type) return patterns;
  for (const TerminatedText pattern : kTypePatterns) {
    if (StartsWithNoCase(*selection.type, TrimEnd(pattern, u"*"))) patterns.type = pattern;
  }
  if (!patterns.type) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, *selection.type);
  return patterns;
}

const String* PickConsistentName(Names names) {
  for (const TerminatedText pattern : kConsistentPatterns) {
    if (const String* name = PickMapName(names, pattern)) return name;
  }
  return nullptr;
}

bool IsNormalName(const String& name) {
  const Text stem = TrimEnd(name, u"0123456789:");
  return stem == u"FS" || stem == u"BLK";
}

bool IsSelected(Names names, const MappingSelection& selection, const Patterns& patterns) {
  if (patterns.type && PickMapName(names, *patterns.type) != nullptr) return true;
  if (patterns.name) return PickMapName(names, *patterns.name) != nullptr;
  return (selection.consistent && PickConsistentName(names) != nullptr) ||
         (selection.normal && std::ranges::any_of(names, IsNormalName));
}

Result<String> JoinAllBut(Names names, const String& left_out) {
  TextBuilder list;
  for (const String& name : names) {
    if (&name != &left_out) list.Append(list.View().empty() ? u"" : u";").Append(name);
  }
  return list.Finish();
}

TextId MediaTypeOf(DevicePathView path) {
  for (const DevicePathNode node : path) {
    const Result<uint32_t> hid = ReadAt<uint32_t>(node.Tail(), 0);
    if (node.Type() == ACPI_DEVICE_PATH && hid && *hid >> 16 == PNP_ID_FLOPPY >> 16) return kMediaFloppy;
    if (node.Is(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)) return kMediaHardDisk;
    if (node.Is(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP)) return kMediaCdRom;
  }
  return kMediaUnknown;
}

bool IsRemovable(DevicePathView path) {
  for (const DevicePathNode node : path) {
    if (node.Type() == MESSAGING_DEVICE_PATH) return node.SubType() == MSG_SCSI_DP || node.SubType() == MSG_USB_DP;
  }
  return false;
}

Result<void> PrintDetails(EFI_HANDLE handle, DevicePathView path, Text name) {
  const String media_type = TRY(MediaTypeOf(path).Fetch());
  const String directory = TRY(QueryCurrentDir(name));
  Print(kMappingDetails, HandleToIndex(handle), media_type, IsRemovable(path) ? Text(u"Yes") : Text(u"No"), directory);
  return {};
}

Result<void> PrintHandleMappings(const Invocation& call, EFI_HANDLE handle, Names names,
                                 const MappingSelection& selection) {
  const String* shown = selection.consistent && !selection.normal ? PickConsistentName(names.subspan(1)) : nullptr;
  if (shown == nullptr) shown = &names.front();
  const String aliases = TRY(JoinAllBut(names, *shown));
  const DevicePathView path = TRY(DevicePathOfHandle(handle));
  const String path_text = TRY(DevicePathToTextString(path, true, true));
  if (call.HasFlag(u"-sfo")) {
    Print(kMappingRecord, *shown, path_text, selection.consistent ? u"" : aliases.View());
    return {};
  }
  Print(kMappingLines, *shown, aliases, path_text);
  return selection.verbose && !selection.type ? PrintDetails(handle, path, *shown) : EFI_SUCCESS;
}

// File systems first.
Result<HandleList> ListMappableHandles() {
  constexpr EFI_GUID kProtocols[] = {EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, EFI_BLOCK_IO_PROTOCOL::kGuid};
  return ListHandlesForProtocols(kProtocols);
}

void PrintHeading(const Invocation& call) {
  if (call.HasFlag(u"-sfo")) return Print(kCommandRecord, call.Name());
  Print(kMappingHeading);
}

void PrintOverHeading(const Invocation& call, std::optional<Text> name) {
  if (const CursorPosition cursor = QueryCursor(); cursor.row > 0) MoveCursorTo({cursor.column, cursor.row - 1});
  if (name) return Print(kMappingNotFound, call.Name(), *name);
  Print(kNoMappingFound, call.Name());
}

}  // namespace

Result<void> PrintMappingsOfType(const Invocation& call, const MappingSelection& selection) {
  if (!selection.consistent && !selection.normal && !selection.name && !selection.type) return call.TooFewArguments();
  const Patterns patterns = TRY(MakePatterns(call, selection));
  if (selection.heading) PrintHeading(call);
  bool found = false;
  for (const EFI_HANDLE handle : TRY(ListMappableHandles())) {
    const Vector<String> names = TRY(MapNamesOf(handle));
    if (!IsSelected(names, selection, patterns)) continue;
    TRY(PrintHandleMappings(call, handle, names, selection));
    found = true;
  }
  if (!found) PrintOverHeading(call, selection.name);
  return {};
}

Result<Vector<String>> MapNamesOf(EFI_HANDLE handle) {
  const Result<String> list = GetMapFromDevicePathService(DevicePathOfHandle(handle).value_or(DevicePathView()));
  if (list.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  Vector<String> names;
  for (Text rest = list ? list->View() : Text(); !rest.empty();)
    TRY(names.Append(TRY(String::From(TakeField(rest, u';')))));
  return names;
}

const String* PickMapName(Names names, TerminatedText pattern) {
  const auto found =
      std::ranges::find_if(names, [pattern](const String& name) { return MatchesPattern(name, pattern); });
  return found == names.end() ? nullptr : &*found;
}

}  // namespace lumvo::shell::commands::files
