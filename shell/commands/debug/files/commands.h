// The debug commands for files: comparing, compressing and sizing them.
#pragma once

#include "shell/commands/debug/family.h"
#include "shell/commands/debug/files/files.texts.h"
#include "shell/lib/files.h"

namespace lumvo::shell::commands::debug::files {

extern const CommandSet kCommandSet;

extern const Command kCompCommand;
extern const Command kEficompressCommand;
extern const Command kEfidecompressCommand;
extern const Command kSetsizeCommand;

// A decimal number, or a hexadecimal one after "0x".
std::optional<uint64_t> DecimalOrHexNumber(Text text);

// For the commands that write a whole file: what an older, longer file held beyond the new bytes goes.
Result<void> SetFileSize(const File& file, uint64_t size);

// The bytes become the whole of the output file; a failure is said, and is EFI_DEVICE_ERROR.
Result<void> WriteWholeOutput(const Invocation& call, const File& output, Text output_name, Bytes bytes);

// The input as found along the path. Either name that is a directory is refused, each with a message.
Result<String> FindInputFile(const Invocation& call, Text input_name, Text output_name);

}  // namespace lumvo::shell::commands::debug::files
