// The arguments that cp and mv have in common: sources, and then a destination.
#pragma once

#include "shell/lib/command.h"
#include "shell/lib/file_list.h"

namespace lumvo::shell::commands::files {

struct Transfer {
  std::span<const TerminatedText> sources;
  String destination;
};

// With one argument, the destination is the current directory.
Result<Transfer> ReadTransfer(const Invocation& call);

// The one entry that the destination matches as a pattern, if any; several are a failure.
Result<std::optional<FileEntry>> MatchDestination(const Invocation& call, Text destination);

// Closes the sources.
Result<void> ReleaseSources(const Invocation& call, FileList& sources, Text name_in_message);

}  // namespace lumvo::shell::commands::files
