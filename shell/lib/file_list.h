// Lists of files: what a directory holds, and what a wildcard pattern matches.
#pragma once

#include "base/services/file.h"

namespace lumvo::shell::inline lib {

struct FileEntry {
  String full_name;  // Normalised, under the volume's first mapping name; that of "." or ".." ends in a backslash.
  FileInfo info;
  File file = {};                   // Only in the lists that are opened.
  EFI_STATUS status = EFI_SUCCESS;  // Of opening it.

  TerminatedText FileName() const { return info.Name(); }
  bool IsDirectory() const { return info.IsDirectory(); }
};

using FileList = Vector<FileEntry>;

// Every entry in the directory's own order, "." and ".." too. Opens nothing.
Result<FileList> FindFilesInDir(const File& directory);

// The matches of a pattern that begins with its mapping; EFI_NOT_FOUND for none. Opens nothing. A pattern that ends in
// a backslash matches the directory itself.
Result<FileList> FindFiles(Text pattern);

// The same for any pattern, with each match opened; one that cannot be is listed with its status.
Result<FileList> OpenFileList(Text pattern, uint64_t mode);

// What commands use: quotes do not count, and the list is in the order of its full names, each of them once. The second
// form adds to a list.
Result<FileList> OpenFilesByPattern(Text pattern, uint64_t mode = EFI_FILE_MODE_READ);
Result<void> OpenFilesByPattern(Text pattern, uint64_t mode, FileList& list);

// Succeeds when anything matches.
Result<void> FileExistsAt(Text pattern);

enum class FileOrder : uint8_t { kByFileName, kByFullName };

// Without regard to case; equal names keep their order.
Result<void> OrderFileList(FileList& list, FileOrder order);

// The indexes of the names in that order.
Result<Vector<size_t>> OrderOfNames(std::span<const Text> names);

}  // namespace lumvo::shell::inline lib
