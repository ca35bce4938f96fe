// The standard input, output and error of the running command.
#pragma once

#include "base/services/file.h"
#include "uefi/protocol/shell_parameters.h"

namespace lumvo::shell::inline lib {

// A handle that stays its owner's.
class BorrowedFile : public File {
 public:
  explicit BorrowedFile(SHELL_FILE_HANDLE handle) : File(handle) {}
  ~BorrowedFile() { Ignore(Release()); }
};

// The shell's own parameters. Redirections and pipes swap their handles for as long as a command runs;
// closing one of those does nothing.
inline EFI_SHELL_PARAMETERS_PROTOCOL& OwnParameters() {
  static constinit EFI_SHELL_PARAMETERS_PROTOCOL parameters{};
  return parameters;
}

inline BorrowedFile StdIn() { return BorrowedFile(OwnParameters().StdIn); }
inline BorrowedFile StdOut() { return BorrowedFile(OwnParameters().StdOut); }
inline BorrowedFile StdErr() { return BorrowedFile(OwnParameters().StdErr); }

// The text exactly as it is.
inline Result<void> WriteToStdOut(Text text) { return StdOut().Write(BytesOf(text)); }

}  // namespace lumvo::shell::inline lib
