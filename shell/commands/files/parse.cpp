// parse: prints one column of the records that commands write with -sfo.
#include "shell/commands/files/commands.h"
#include "shell/lib/break.h"
#include "shell/lib/files.h"
#include "shell/lib/numbers.h"
#include "shell/lib/text_file.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-i", CommandFlagKind::kValue}, {u"-s", CommandFlagKind::kValue}};

constexpr Text kBlockHeader = u"ShellCommand,";
constexpr Text kFieldStart = u",\"";

// The console refuses to tell its position, so this never waits for a key.
bool HasPipedInput() {
  const BorrowedFile input = StdIn();
  const Result<uint64_t> position = input.Position();
  CHAR16 first = 0;
  return position && input.Read(MutableBytesOf(first)).value_or(0) == sizeof(first) && input.SetPosition(*position);
}

Result<String> ReadSource(const Invocation& call, Text name) {
  const Result<File> file = OpenFileByPath(name);
  if (!file) return call.Fail(EFI_NOT_FOUND, kCannotOpenFile, name);
  if (IsOpenDirectory(*file)) return call.Fail(EFI_NOT_FOUND, kNotAFile, name);
  return ReadText(*file);
}

// The text behind the header of a block, counted from 1; empty if there is no such block.
Text FindBlock(Text text, size_t block, bool piped) {
  while (block > 0 && !text.empty()) {
    const Text line = ReadTextLine(text);
    if (piped && line.empty()) return {};
    if (line.starts_with(kBlockHeader)) --block;
  }
  return text;
}

Result<void> PrintField(Text field) {
  field = TrimStart(field);
  if (field.starts_with(u'"')) field.remove_prefix(1);
  if (field.ends_with(u'"')) field.remove_suffix(1);
  TextBuilder text;
  for (size_t index = 0; index < field.size(); ++index) {
    if (field[index] == u'^' && Text(u"^\"").contains(CharAt(field, index + 1))) ++index;
    text.Append(field[index]);
  }
  PrintData(u"%s\r\n", TRY(text.Finish()));
  return {};
}

// Only the column just beyond the record's last is a failure.
Result<void> PrintColumn(const Invocation& call, Text record, size_t column) {
  if (column == 0) return {};
  for (; column > 1; --column) {
    const size_t next = record.find(kFieldStart);
    if (next == Text::npos)
      return column == 2 ? call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, u"Column Index") : EFI_SUCCESS;
    record.remove_prefix(next + 1);
  }
  return PrintField(record.substr(0, record.find(kFieldStart)));
}

Result<void> PrintColumnOfBlock(const Invocation& call, Text block, Text table, size_t column) {
  const std::optional<size_t> wanted = call.GetFlagValue(u"-i").transform(TextToUintn);
  Result<void> outcome;
  for (size_t instance = 0;;) {
    TRY(CheckBreak());
    const Text line = ReadTextLine(block);
    if (line.empty() || line.starts_with(kBlockHeader)) return outcome;
    if (!line.starts_with(table)) continue;
    if (++instance; wanted && instance != *wanted) continue;
    if (const Result<void> printed = PrintColumn(call, line, column); !printed) outcome = printed;
  }
}

Result<void> ParseCommandHandler(const Invocation& call) {
  const bool piped = HasPipedInput();
  const auto arguments = call.Arguments();
  const size_t table_index = piped ? 0 : 1;
  if (arguments.size() < table_index + 2) return call.TooFewArguments();
  if (arguments.size() > table_index + 2) return call.TooManyArguments();
  const String text = TRY(piped ? ReadText(StdIn()) : ReadSource(call, arguments[0]));
  const Text block = FindBlock(text, call.GetFlagValue(u"-s").transform(TextToUintn).value_or(1), piped);
  return PrintColumnOfBlock(call, block, arguments[table_index], TextToUintn(arguments[table_index + 1]));
}

}  // namespace

constinit const Command kParseCommand{u"parse", ParseCommandHandler, kParseManual, kFlags};

}  // namespace lumvo::shell::commands::files
