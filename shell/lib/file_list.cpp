// Reads directories and follows patterns through them.
#include "shell/lib/file_list.h"

#include "shell/lib/collation.h"
#include "shell/lib/files.h"
#include "shell/lib/paths.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::inline lib {
namespace {

// The directories of a damaged volume can form a ring.
constexpr size_t kDepthLimit = 1024;

Result<String> PathOfDirectory(const File& directory) {
  String path;
  File parent;
  for (size_t depth = 0; depth < kDepthLimit; ++depth) {
    const File& current = parent ? parent : directory;
    const FileInfo info = TRY(current.Info());
    Result<File> above = info.Name().empty() ? EFI_NOT_FOUND : current.Open(u"..");
    if (above.Status() == EFI_NOT_FOUND) {
      const Result<String> mapping = PathOfFileHandle(directory);
      if (mapping.Status() != EFI_NOT_FOUND) TRY(mapping.Status());
      return String::Join({mapping ? mapping->View() : u"", path});
    }
    path = TRY(String::Join({u"\\", info.Name(), path}));
    parent = TRY(std::move(above));
  }
  return EFI_VOLUME_CORRUPTED;
}

Result<void> AppendEntries(const File& directory, Text path, auto is_wanted, FileList& list) {
  TRY(IsOpenDirectory(directory));
  TRY(directory.SetPosition(0));
  while (std::optional<FileInfo> info = TRY(directory.ReadEntry())) {
    if (!is_wanted(*info)) continue;
    String full_name = TRY(NormalizePath(TRY(JoinPath(path, info->Name()))));
    TRY(list.Append({std::move(full_name), std::move(*info)}));
  }
  return {};
}

// What one item of a pattern matches in each of some directories.
Result<FileList> MatchItem(const FileList& directories, Text item, bool literal, bool is_last) {
  const String pattern = TRY(String::From(item));
  const auto matches = [&](const FileInfo& info) {
    if (!is_last && IsDotEntry(info.Name())) return false;
    return literal ? EqualsNoCase(info.Name(), item) : MatchesPattern(info.Name(), pattern);
  };
  FileList found;
  for (const FileEntry& entry : directories) {
    if (entry.IsDirectory()) TRY(AppendEntries(TRY(OpenFileByPath(entry.full_name)), entry.full_name, matches, found));
  }
  return found;
}

// A level at a time, so that the stack does not grow with the pattern. As far as the pattern runs along the current
// directory it is literal, because brackets in that were never typed as wildcards.
Result<FileList> SearchFilesByPattern(FileEntry root, Text items, Text current_items) {
  FileList found;
  TRY(found.Append(std::move(root)));
  while (!items.empty()) {
    const bool is_last = !items.contains(u'\\');
    const Text item = TakeField(items, u'\\');
    const bool literal = !is_last && EqualsNoCase(item, TakeField(current_items, u'\\'));
    if (!literal) current_items = {};
    found = TRY(MatchItem(found, item, literal, is_last));
    if (found.empty()) return EFI_NOT_FOUND;
  }
  return found;
}

Text ItemsOf(Text path) { return TrimStart(WithoutMapping(path), u"\\"); }

Result<FileList> FindAnywhere(Text pattern) { return FindFiles(TRY(MakeAbsolute(pattern))); }

Result<void> RemoveDuplicates(FileList& list) {
  TRY(OrderFileList(list, FileOrder::kByFullName));
  const auto duplicates = std::ranges::unique(list, [](const FileEntry& first, const FileEntry& second) {
    return EqualsNoCase(first.full_name, second.full_name);
  });
  list.Truncate(list.size() - duplicates.size());
  return {};
}

}  // namespace

Result<FileList> FindFilesInDir(const File& directory) {
  TRY(IsOpenDirectory(directory));
  FileList list;
  TRY(AppendEntries(directory, TRY(PathOfDirectory(directory)), [](const FileInfo&) { return true; }, list));
  return list;
}

Result<FileList> FindFiles(Text pattern) {
  const String normal = TRY(NormalizePath(pattern));
  if (MappingOf(normal).empty()) return EFI_INVALID_PARAMETER;
  const Result<DevicePath> device_path = GetDevicePathFromFilePathService(MappingOf(normal));
  if (!device_path) return device_path.error() == EFI_NOT_FOUND ? EFI_INVALID_PARAMETER : device_path.error();
  const File root = TRY(OpenRootService(*device_path));

  const Result<String> current = QueryCurrentDir();
  if (current.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  const bool on_current = current && EqualsNoCase(MappingOf(*current), MappingOf(normal));

  // In front of the first item, "." and ".." are the root as they would be behind a backslash.
  const String rooted = TRY(NormalizePath(TRY(JoinPath({}, WithoutMapping(normal)))));
  return SearchFilesByPattern({TRY(JoinPath(TRY(PathOfFileHandle(root)), {})), TRY(root.Info())},
                              TrimStart(rooted, u"\\"), on_current ? ItemsOf(*current) : Text());
}

Result<FileList> OpenFileList(Text pattern, uint64_t mode) {
  FileList list = TRY(FindAnywhere(pattern));
  for (FileEntry& entry : list) {
    Result<File> file = OpenFileByNameService(entry.full_name, mode);
    entry.status = file.Status();
    if (file) entry.file = std::move(*file);
  }
  return list;
}

Result<void> OpenFilesByPattern(Text pattern, uint64_t mode, FileList& list) {
  for (FileEntry& entry : TRY(OpenFileList(TRY(CopyWithoutQuotes(pattern)), mode))) TRY(list.Append(std::move(entry)));
  return RemoveDuplicates(list);
}

Result<FileList> OpenFilesByPattern(Text pattern, uint64_t mode) {
  FileList list;
  TRY(OpenFilesByPattern(pattern, mode, list));
  return list;
}

Result<void> FileExistsAt(Text pattern) { return FindAnywhere(TRY(CopyWithoutQuotes(pattern))).Status(); }

Result<Vector<size_t>> OrderOfNames(std::span<const Text> names) {
  Vector<size_t> indexes = TRY(Vector<size_t>::ForOverwrite(names.size()));
  for (size_t index = 0; index < names.size(); ++index) indexes[index] = index;
  // A heap needs no stack, and stays within bounds whatever order a foreign collation claims.
  const auto precedes = [&](size_t first, size_t second) {
    const ptrdiff_t order = CompareTextNoCase(names[first], names[second]);
    return order == 0 ? first < second : order < 0;
  };
  std::ranges::make_heap(indexes, precedes);
  std::ranges::sort_heap(indexes, precedes);
  return indexes;
}

Result<void> OrderFileList(FileList& list, FileOrder order) {
  Vector<Text> names;
  for (const FileEntry& entry : list) {
    TRY(names.Append(order == FileOrder::kByFileName ? entry.FileName() : entry.full_name.View()));
  }
  FileList ordered;
  TRY(ordered.Reserve(list.size()));
  for (const size_t index : TRY(OrderOfNames(names))) TRY(ordered.Append(std::move(list[index])));
  list = std::move(ordered);
  return {};
}

}  // namespace lumvo::shell::inline lib
