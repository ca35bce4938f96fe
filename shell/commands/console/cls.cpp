// cls: clears the screen, and sets or shows its colours.
#include "shell/commands/console/commands.h"
#include "shell/lib/numbers.h"

namespace lumvo::shell::commands::console {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-sfo"}};

constexpr size_t kLastForeground = 0x0F;
constexpr size_t kLastBackground = 0x07;
constexpr int kBackgroundShift = 4;

Result<size_t> ReadColour(const Invocation& call, Text text, size_t most_digits, size_t last) {
  const size_t colour = TextToUintn(text);
  if (text.size() <= most_digits && IsDecimalDigit(CharAt(text, 0)) && colour <= last) return colour;
  return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, text);
}

Result<void> ClsCommandHandler(const Invocation& call) {
  const auto arguments = call.Arguments();
  const auto attribute = static_cast<size_t>(ConOut().Mode->Attribute);
  size_t foreground = attribute & kLastForeground;
  if (call.HasFlag(u"-sfo")) {
    if (!arguments.empty()) return call.TooManyArguments();
    Print(kCommandRecord, call.Name());
    Print(kAttributeRecord, attribute, foreground, attribute >> kBackgroundShift & kLastBackground);
    return {};
  }
  if (!arguments.empty()) {
    const size_t background = TRY(ReadColour(call, arguments[0], 1, kLastBackground));
    if (arguments.size() > 1) foreground = TRY(ReadColour(call, arguments[1], 2, kLastForeground));
    Ignore(ConOut().SetAttribute(&ConOut(), foreground | background << kBackgroundShift));
  }
  Ignore(ConOut().ClearScreen(&ConOut()));
  return {};
}

}  // namespace

constinit const Command kClsCommand{u"cls", ClsCommandHandler, kClsManual, kFlags, AtMost(2)};

}  // namespace lumvo::shell::commands::console
