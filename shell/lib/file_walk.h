// Going through lists of files, and down through directories.
#pragma once

#include "base/containers/function_view.h"
#include "shell/lib/file_list.h"

namespace lumvo::shell::inline lib {

// What a directory of this literal name holds, without "." and "..". Opens nothing.
Result<FileList> ListEntriesIn(Text directory);

// Visits every entry but "." and "..", up to the first failure; a break request is EFI_ABORTED. A visit may walk
// further lists, but not without end: beyond what the stack safely holds the walk fails with EFI_OUT_OF_RESOURCES.
Result<void> ForEachEntry(FileList& list, FunctionView<Result<void>(FileEntry&)> visit);

// Closes the files and empties the list; gives the first failure to close one.
Result<void> ReleaseFileList(FileList& list);

// For work that goes on after a failure, and reports the first one at its end.
class FirstFailure {
 public:
  void Note(Result<void> outcome) {
    if (first_) first_ = outcome;
  }
  Result<void> Outcome() const { return first_; }

 private:
  Result<void> first_;
};

}  // namespace lumvo::shell::inline lib
