// mode: lists the text modes of the console output, or changes to one of them.
#include "shell/commands/debug/devices/commands.h"
#include "shell/commands/debug/devices/numbers.h"
#include "shell/lib/screen.h"

namespace lumvo::shell::commands::debug::devices {
namespace {

struct ModeSize {
  size_t columns = 0;
  size_t rows = 0;

  bool operator==(const ModeSize&) const = default;
};

std::optional<ModeSize> SizeOfMode(size_t mode) {
  ModeSize size;
  if (EFI_ERROR(ConOut().QueryMode(&ConOut(), mode, &size.columns, &size.rows))) return std::nullopt;
  return size;
}

size_t ModeCount() { return static_cast<size_t>(std::max(ConOut().Mode->MaxMode, 0)); }

Result<void> ListModes() {
  Print(kModesHeader);
  for (size_t mode = 0; mode < ModeCount(); ++mode) {
    const std::optional<ModeSize> size = SizeOfMode(mode);
    const bool current = std::cmp_equal(mode, ConOut().Mode->Mode);
    if (size) Print(kModeLine, size->columns, size->rows, current ? u'*' : u' ');
  }
  return {};
}

std::optional<size_t> NumberArgument(const Invocation& call, TerminatedText text) {
  const Result<uint64_t> number = DecimalOrHexNumber(text);
  if (number) return *number;
  Print(kInvalidArgument, call.Name(), text);
  return std::nullopt;
}

// The first mode of exactly that size.
bool ChangeMode(const Invocation& call, ModeSize wanted) {
  for (size_t mode = 0; mode < ModeCount(); ++mode) {
    if (SizeOfMode(mode) != wanted) continue;
    if (!EFI_ERROR(ConOut().SetMode(&ConOut(), mode))) return true;
    Print(kCannotChangeMode, call.Name());
    return false;
  }
  return false;
}

Result<void> ModeCommandHandler(const Invocation& call) {
  const auto arguments = call.Arguments();
  if (arguments.empty()) return ListModes();
  if (arguments.size() == 1) return call.TooFewArguments();
  const std::optional<size_t> columns = NumberArgument(call, arguments[0]);
  const std::optional<size_t> rows = NumberArgument(call, arguments[1]);
  if (columns && rows && ChangeMode(call, {*columns, *rows})) return {};
  return call.Fail(EFI_INVALID_PARAMETER, kNoMatchingMode);
}

}  // namespace

constinit const Command kModeCommand{
    .name = u"mode", .handler = ModeCommandHandler, .manual = kModeManual, .arguments = AtMost(2)};

}  // namespace lumvo::shell::commands::debug::devices
