// Types at the shell's prompt, and picks out what the commands print.
#include "tests/support/shell/running_shell.h"

#include <format>

#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "shell/lib/stored_text.h"
#include "uefi/protocol/simple_text_output.h"

void PrintTo(SHELL_STATUS status, std::ostream* stream) { *stream << "status " << std::to_underlying(status); }

namespace lumvo::tests {
namespace {

// What the console was given, before its terminal wraps the lines.
std::string printed;
decltype(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL::OutputString) console_output = nullptr;

EFI_STATUS NoteOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console, const CHAR16* text) {
  std::ranges::remove_copy(Utf8(text), std::back_inserter(printed), '\r');
  return console_output(console, text);
}

MachineOptions WithShell(MachineOptions machine) {
  machine.volume.emplace_back("Shell");
  return machine;
}

}  // namespace

RunningShell::RunningShell(Files files, std::u16string_view options)
    : RunningShell(MachineOptions{.files = std::move(files)}, options) {}

RunningShell::RunningShell(MachineOptions machine, std::u16string_view options) : Machine(WithShell(machine)) {
  if (machine.files.empty()) AddDiskWith({});
  StartShell(options);
}

void RunningShell::StartShell(std::u16string_view options) {
  auto& output_string = SystemTable().ConOut->OutputString;
  if (output_string != NoteOutput) console_output = std::exchange(output_string, NoteOutput);
  Launch("Shell", u"Shell -nostartup -noversion -nomap " + std::u16string(options));
  Run("fs0:");
}

bool RunningShell::IsAtPrompt() const { return printed.ends_with("\\> ") || printed.ends_with("Shell> "); }

std::string RunningShell::Run(std::string_view line) {
  Type(line);
  const std::string output = Reply("\r");
  return output.substr(output.find('\n') + 1);
}

std::string RunningShell::Reply(std::string_view keys) {
  printed.clear();
  Type(keys);
  std::string output = printed;
  if (!IsAtPrompt()) return output;
  const std::string prompt =
      Variable("cwd").transform([](const std::string& cwd) { return cwd + "\\"; }).value_or("Shell") + "> ";
  if (output.ends_with(prompt)) output.resize(output.size() - prompt.size());
  return output;
}

std::string RunningShell::RunScript(std::string_view text, std::string_view arguments) {
  WriteFile("script.nsh", "@echo -off\n" + std::string(text));
  return Run("fs0:\\script.nsh " + std::string(arguments));
}

void RunningShell::Check(std::initializer_list<ShellStep> steps) {
  for (const ShellStep& step : steps) {
    const testing::ScopedTrace trace(step.place.file_name(), static_cast<int>(step.place.line()), step.line);
    const std::string output = Run(step.line);
    if (step.output) EXPECT_EQ(output, *step.output);
    if (step.last_error) EXPECT_EQ(LastError(), *step.last_error) << output;
  }
}

std::string RunningShell::Handles(std::string_view text) {
  constexpr int kFirstDisk = 0x12;
  if (!handle_shift_) {
    const std::string listing = Run("dh -p BlockIo");
    const size_t line = listing.find('\n') + 1;
    handle_shift_ = std::stoi(listing.substr(line, listing.find(':', line) - line), nullptr, 16) - kFirstDisk;
  }
  std::string shifted;
  for (size_t position = 0; position < text.size();) {
    const size_t open = text.find('{', position);
    const size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      shifted += text.substr(position);
      break;
    }
    const std::string number(text.substr(open + 1, close - open - 1));
    shifted += text.substr(position, open - position);
    shifted += std::format("{:0{}X}", std::stoi(number, nullptr, 16) + *handle_shift_, number.size());
    position = close + 1;
  }
  return shifted;
}

SHELL_STATUS RunningShell::LastError() {
  return static_cast<SHELL_STATUS>(std::stoull(Variable("lasterror").value_or("0"), nullptr, 16));
}

std::optional<std::string> RunningShell::Variable(std::string_view name) {
  const Result<Buffer> data = ReadVariableToPool(Ucs2(name).c_str(), shell::kShellEnvironmentGuid);
  if (!data) return std::nullopt;
  return Utf8(Must(String::FromBytes(*data)));
}

EFI_SHELL_PROTOCOL& RunningShell::Protocol() { return *Must(LocateProtocol<EFI_SHELL_PROTOCOL>()); }

std::string UnicodeFile(std::string_view utf8) { return std::string(AsAscii(BytesOf(u"\uFEFF" + Ucs2(utf8)))); }

}  // namespace lumvo::tests
