// ls: lists directories, as lines for people or as standard-format records.
#include "shell/commands/files/clock.h"
#include "shell/commands/files/commands.h"
#include "shell/commands/files/file_times.h"
#include "shell/commands/files/volume_info.h"
#include "shell/lib/break.h"
#include "shell/lib/collation.h"
#include "shell/lib/file_walk.h"
#include "shell/lib/files.h"
#include "shell/lib/paths.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-r"}, {u"-a", CommandFlagKind::kGluedValue}, {u"-sfo"}};

constexpr struct {
  CHAR16 letter;
  uint64_t bit;
} kAttributeLetters[] = {
    {u'A', EFI_FILE_ARCHIVE},   {u'D', EFI_FILE_DIRECTORY}, {u'H', EFI_FILE_HIDDEN},
    {u'R', EFI_FILE_READ_ONLY}, {u'S', EFI_FILE_SYSTEM},
};

struct AttributeFilter {
  bool Passes(const FileInfo& info) const { return (info->Attribute & (required | excluded)) == required; }

  uint64_t required = 0;
  uint64_t excluded = 0;
};

Result<AttributeFilter> ReadFilter(const Invocation& call) {
  const std::optional<TerminatedText> letters = call.GetFlagValue(u"-a");
  if (!letters) return AttributeFilter{.excluded = EFI_FILE_HIDDEN | EFI_FILE_SYSTEM};
  uint64_t required = 0;
  for (const CHAR16 letter : *letters) {
    const auto* row =
        std::ranges::find(kAttributeLetters, WideCharUpper(letter), [](const auto& r) { return r.letter; });
    if (row == std::end(kAttributeLetters)) return call.Fail(EFI_INVALID_PARAMETER, kInvalidAttributes, *letters);
    required |= row->bit;
  }
  // All five letters and a repeated one count as none.
  if (required == EFI_FILE_VALID_ATTR && letters->size() != std::size(kAttributeLetters)) required = 0;
  return AttributeFilter{.required = required};
}

void PrintFileRecord(const FileEntry& entry) {
  const EFI_FILE_INFO& info = *entry.info;
  const auto letter = [&info](uint64_t bit, Text text) { return (info.Attribute & bit) != 0 ? text : Text(); };
  const EFI_TIME& made = info.CreateTime;
  const EFI_TIME& read = info.LastAccessTime;
  const EFI_TIME& changed = info.ModificationTime;
  MoveToLineStart();
  PrintData(kFileRecord, entry.full_name, info.FileSize, info.PhysicalSize, letter(EFI_FILE_ARCHIVE, u"a"),
            letter(EFI_FILE_DIRECTORY, u"d"), letter(EFI_FILE_HIDDEN, u"h"), letter(EFI_FILE_READ_ONLY, u"r"),
            letter(EFI_FILE_SYSTEM, u"s"), made.Hour, made.Minute, made.Second, made.Day, made.Month, made.Year,
            read.Hour, read.Minute, read.Second, read.Day, read.Month, read.Year, changed.Hour, changed.Minute,
            changed.Second, changed.Day, changed.Month, changed.Year);
}

// A volume that does not describe itself gets no record.
void PrintVolumeRecord(Text full_name) {
  const Result<VolumeInfo> volume = ReadVolumeInfo(full_name);
  if (!volume) return;
  const EFI_FILE_SYSTEM_INFO& fields = volume->fields;
  MoveToLineStart();
  PrintData(kVolumeRecord, volume->label, uint64_t{fields.VolumeSize}, fields.ReadOnly ? Text(u"TRUE") : Text(u"FALSE"),
            uint64_t{fields.FreeSpace}, uint32_t{fields.BlockSize});
}

void PrintDirectoryHeader(Text path) {
  MoveToLineStart();
  PrintData(kListingHeader, path);
}

void PrintListingLine(const FileEntry& entry) {
  const EFI_FILE_INFO& info = *entry.info;
  const Text name = entry.FileName();
  Print(kListingLineStart, info.ModificationTime, entry.IsDirectory() ? Text(u"<DIR>") : Text(),
        (info.Attribute & EFI_FILE_READ_ONLY) != 0 ? u'r' : u' ', info.FileSize);
  const bool is_program = EndsWithNoCase(name, u".nsh") || EndsWithNoCase(name, u".efi");
  PrintData(entry.IsDirectory() ? kListedDirectory : is_program ? kListedProgram : kListedFile, name);
}

Result<void> PrintListing(Text directory, FileList& entries) {
  TRY(OrderFileList(entries, FileOrder::kByFileName));
  PrintDirectoryHeader(TRY(JoinPath(directory, {})));
  uint64_t directories = 0;
  uint64_t bytes = 0;
  for (const FileEntry& entry : entries) {
    TRY(CheckBreak());
    PrintListingLine(entry);
    directories += entry.IsDirectory() ? 1 : 0;
    bytes += entry.IsDirectory() ? 0 : entry.info->FileSize;
  }
  Print(kListingFooter, entries.size() - directories, bytes, directories);
  return {};
}

// All that the directory holds. A name that is no directory's may be a pattern for several; what cannot be read is
// empty.
Result<FileList> ReadDirectory(Text directory) {
  const Result<File> opened = OpenFileByPath(directory);
  Result<FileList> entries = opened ? FindFilesInDir(*opened) : FindFiles(TRY(JoinPath(directory, u"*")));
  if (entries || entries.error() == EFI_OUT_OF_RESOURCES) return entries;
  return FileList();
}

class Lister {
 public:
  Lister(const Invocation& call, AttributeFilter filter, TerminatedText search)
      : call_(call), filter_(filter), search_(search) {
    if (const Result<EFI_TIME> now = ReadClock(call)) local_zone_ = now->TimeZone;
  }

  bool Found() const { return found_; }

  Result<void> ListDirectory(Text directory) {
    FileList entries = TRY(ReadDirectory(directory));
    FileList subdirectories;
    if (call_.HasFlag(u"-r")) subdirectories = TRY(DirectoriesAmong(entries));
    TRY(ListMatches(directory, std::move(entries)));
    return ForEachEntry(subdirectories, [this](const FileEntry& entry) { return ListDirectory(entry.full_name); });
  }

 private:
  static Result<FileList> DirectoriesAmong(const FileList& entries) {
    FileList directories;
    for (const FileEntry& entry : entries) {
      if (!entry.IsDirectory()) continue;
      FileInfo info = TRY(FileInfo::Create(*entry.info, entry.FileName()));
      String name = TRY(entry.full_name.Clone());
      TRY(directories.Append({std::move(name), std::move(info)}));
    }
    return directories;
  }

  Result<void> ListMatches(Text directory, FileList entries) {
    entries.EraseIf([this](const FileEntry& entry) { return !MatchesPattern(entry.FileName(), search_); });
    if (call_.HasFlag(u"-sfo") && !entries.empty() && !std::exchange(records_begun_, true)) {
      Print(kCommandRecord, call_.Name());
      PrintVolumeRecord(directory);
    }
    entries.EraseIf([this](const FileEntry& entry) { return !filter_.Passes(entry.info); });
    if (entries.empty()) return {};
    found_ = true;
    for (FileEntry& entry : entries) {
      EFI_FILE_INFO& info = *entry.info;
      for (EFI_TIME* time : {&info.CreateTime, &info.LastAccessTime, &info.ModificationTime})
        AdjustTimeByZone(*time, local_zone_);
    }
    if (!call_.HasFlag(u"-sfo")) return PrintListing(directory, entries);
    for (const FileEntry& entry : entries) {
      TRY(CheckBreak());
      PrintFileRecord(entry);
    }
    return {};
  }

  const Invocation& call_;
  AttributeFilter filter_;
  TerminatedText search_;
  int16_t local_zone_ = EFI_UNSPECIFIED_TIMEZONE;
  bool records_begun_ = false;
  bool found_ = false;
};

Result<String> ResolveListPath(const Invocation& call) {
  const Result<String> path = MakeAbsolute(TRY(CopyWithoutQuotes(call.GetPositionalValue(1).value_or(u""))));
  if (path.Status() == EFI_NOT_FOUND) return call.Fail(EFI_NOT_FOUND, kNoCurrentDirectory);
  return path ? NormalizePath(*path) : path.error();
}

Result<void> LsCommandHandler(const Invocation& call) {
  const AttributeFilter filter = TRY(ReadFilter(call));
  const String path = TRY(ResolveListPath(call));
  const bool whole_directory = IsDirectoryPath(path).has_value();
  const Text directory = whole_directory ? path : TrimLastPathItem(path);

  Lister lister(call, filter, whole_directory ? u"*" : path.View().From(directory.size()));
  if (const Result<void> listed = lister.ListDirectory(directory); !listed) {
    return listed.error() == EFI_ABORTED ? listed : call.Fail(listed.error(), kInvalidArgument, directory);
  }
  if (lister.Found()) return {};
  if (!whole_directory) return call.Fail(EFI_NOT_FOUND, kNothingListed, directory);
  if (!call.HasFlag(u"-sfo")) {
    PrintDirectoryHeader(directory);
    Print(kListingFooter, 0, 0, 0);
  }
  return {};
}

}  // namespace

constinit const Command kLsCommand{u"ls", LsCommandHandler, kLsManual, kFlags, AtMost(1)};

}  // namespace lumvo::shell::commands::files
