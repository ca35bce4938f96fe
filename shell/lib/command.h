// The frame of the built-in commands. A command declares what it accepts; the frame parses its arguments, reports the
// common mistakes in the words of the command's set, and calls the handler:
//
//   Result<void> RmCommandHandler(const Invocation& call) {
//     for (const Text pattern : call.Arguments()) {
//       if (!FileExistsAt(pattern)) return call.Fail(EFI_NOT_FOUND, kFileNotFound, pattern);
//     ...
//   constexpr CommandFlagEntry kFlags[] = {{u"-q"}};
//   constinit const Command kRm{u"rm", RmCommandHandler, kRmManual, kFlags, AtLeast(1)};
#pragma once

#include "shell/lib/parameters.h"
#include "shell/lib/print.h"

namespace lumvo::shell::inline lib {

class Invocation;

// How many positional arguments may follow the command word.
struct ArgumentCount {
  size_t least = 0;
  size_t most = SIZE_MAX;
};

constexpr ArgumentCount Exactly(size_t count) { return {count, count}; }
constexpr ArgumentCount AtLeast(size_t count) { return {.least = count}; }
constexpr ArgumentCount AtMost(size_t count) { return {.most = count}; }

enum class Parsing : uint8_t {
  kFlags,
  kFlagsAndNumbers,  // -5 is a value, not a flag.
  kNone,             // The handler reads Argv itself; no flags and no counts are checked.
};

struct Command {
  TerminatedText name;

  // An error becomes the SHELL_STATUS with the same code.
  Result<void> (*handler)(const Invocation& call);

  TextId manual;
  std::span<const CommandFlagEntry> flags = {};
  ArgumentCount arguments = {};
  Parsing parsing = Parsing::kFlags;
  bool affects_last_error = true;

  // A refusal that comes before any complaint about the arguments.
  Result<void> (*precondition)() = nullptr;
};

// For a command's status that has no EFI_STATUS of the same meaning: `return Failure(SHELL_NOT_EQUAL);`.
constexpr EFI_STATUS Failure(SHELL_STATUS status) { return ErrorWithNumber(std::to_underlying(status)); }

struct AliasEntry {
  TerminatedText alias;
  TerminatedText command_text;
};

// Commands that share a string package.
struct CommandSet {
  EFI_GUID guid;
  TextTable& texts;
  Message<"ss"> unknown_flag;
  Message<"s"> too_few_arguments;
  Message<"s"> too_many_arguments;
  std::span<const Command* const> commands;
  std::span<const AliasEntry> aliases = {};
  Text profile = {};
  Text help_file = u"ShellCommands";  // Where manual pages are looked for that the package lacks.
};

// One run of a command.
class Invocation : public ParsedParameters {
 public:
  // The arguments begin with the command word.
  static SHELL_STATUS Run(const Command& command, const CommandSet& set, std::span<const TerminatedText> arguments);

  // As the command declares it, not as it was typed.
  TerminatedText Name() const { return command_.name; }

  // All arguments with the command word, flags among them.
  std::span<const TerminatedText> Argv() const { return argv_; }

  // Prints a message whose first argument is the command's name, and gives the status to return.
  template <class... Arguments>
  EFI_STATUS Fail(EFI_STATUS status, MessageFor<TerminatedText, Arguments...> message,
                  const Arguments&... arguments) const {
    return lib::Fail(status, message, Name(), arguments...);
  }

  // For counts that depend on the flags.
  EFI_STATUS TooFewArguments() const { return Fail(EFI_INVALID_PARAMETER, set_.too_few_arguments); }
  EFI_STATUS TooManyArguments() const { return Fail(EFI_INVALID_PARAMETER, set_.too_many_arguments); }

 private:
  Invocation(const Command& command, const CommandSet& set, std::span<const TerminatedText> arguments)
      : command_(command), set_(set), argv_(arguments) {}

  Result<void> ParseCurrentCommandLine();
  Result<void> CheckAndCall();

  const Command& command_;
  const CommandSet& set_;
  std::span<const TerminatedText> argv_;
};

}  // namespace lumvo::shell::inline lib
