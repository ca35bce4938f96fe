// What the parts of the running shell share, beyond the library's lists.
#pragma once

#include "base/text/string.h"
#include "uefi/protocol/shell.h"

namespace lumvo::shell::core {

// What the commands on one side of a pipe read and write; null leaves a stream as it is.
struct PipeStage {
  SHELL_FILE_HANDLE input = nullptr;
  SHELL_FILE_HANDLE output = nullptr;
};

struct ShellGlobalState {
  bool root_shell = false;
  bool no_nest = false;
  PipeStage pipe_stage;             // The innermost.
  size_t line_depth = 0;            // How many command lines are running inside each other.
  Vector<String> returned_buffers;  // Texts that programs were given, and do not free.
};

inline constinit ShellGlobalState state;

// Frees the texts that are handed to programs while this lives.
class ReturnedBufferScope {
 public:
  ReturnedBufferScope() = default;
  ReturnedBufferScope(const ReturnedBufferScope&) = delete;
  ~ReturnedBufferScope() { state.returned_buffers.Truncate(count_at_start_); }

 private:
  size_t count_at_start_ = state.returned_buffers.size();
};

}  // namespace lumvo::shell::core
