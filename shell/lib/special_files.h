// Things that behave like files but are on no volume.
#pragma once

#include "base/services/file.h"

namespace lumvo::shell::inline lib {

// Closing any of these three does nothing. The first two write to the system table's consoles of the moment.
EFI_FILE_PROTOCOL* StdOutFile();
EFI_FILE_PROTOCOL* StdErrFile();
EFI_FILE_PROTOCOL* NulFile();

// An environment variable. A read gives the mark and the whole value; a write appends, and closing afterwards takes off
// a final line end.
Result<File> OpenVariableFile(Text name);

enum class TextForm : uint8_t { kUnicode, kAscii };

// A pipe's buffer. What is written as UCS-2 is kept behind a mark, or as ASCII.
Result<File> CreateMemoryFile(TextForm form);

// Shows an ASCII file as UCS-2 text with a mark.
Result<File> CreateAsciiWrapperFile(File ascii);

}  // namespace lumvo::shell::inline lib
