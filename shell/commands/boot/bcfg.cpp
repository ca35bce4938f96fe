// bcfg: reads which list and which operation are meant, and carries that out.
#include "shell/commands/boot/commands.h"
#include "shell/commands/boot/option_data.h"
#include "shell/commands/boot/option_paths.h"
#include "shell/lib/collation.h"
#include "shell/lib/numbers.h"

namespace lumvo::shell::commands::boot {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-v"}, {u"-opt", CommandFlagKind::kAllValues}};

enum class Verb : uint8_t { kDump, kAdd, kRemove, kMove, kChangeDescription, kChangePath };

// What the word behind the position is, where that gives a path.
enum class PathSource : uint8_t { kNone, kFile, kFileOnPartition, kHandle };

struct Syntax {
  Text word;
  Verb verb;
  size_t operands;
  PathSource source = PathSource::kNone;
};

constexpr Syntax kOperations[] = {
    {u"dump", Verb::kDump, 0},
    {u"add", Verb::kAdd, 3, PathSource::kFile},
    {u"addp", Verb::kAdd, 3, PathSource::kFileOnPartition},
    {u"addh", Verb::kAdd, 3, PathSource::kHandle},
    {u"rm", Verb::kRemove, 1},
    {u"mv", Verb::kMove, 2},
    {u"mod", Verb::kChangeDescription, 2},
    {u"modf", Verb::kChangePath, 2, PathSource::kFile},
    {u"modp", Verb::kChangePath, 2, PathSource::kFileOnPartition},
    {u"modh", Verb::kChangePath, 2, PathSource::kHandle},
};

using Words = std::span<const TerminatedText>;

struct Operation {
  const Syntax* syntax;
  Words operands;
  uint64_t position = 0;
  uint64_t second_number = 0;  // A handle's, or the position to move to.
};

Result<uint64_t> ReadNumber(const Invocation& call, Text word) {
  const Result<uint64_t> number = TextToUint64(word, kHexadecimal);
  return number ? number : call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, word);
}

Result<void> ReadNumbers(const Invocation& call, Operation& operation, size_t option_count) {
  const Verb verb = operation.syntax->verb;
  operation.position = TRY(ReadNumber(call, operation.operands[0]));
  bool in_range = verb == Verb::kAdd || operation.position < option_count;
  if (in_range && (verb == Verb::kMove || operation.syntax->source == PathSource::kHandle)) {
    operation.second_number = TRY(ReadNumber(call, operation.operands[1]));
    in_range = verb != Verb::kMove ||
               (operation.second_number < option_count && operation.second_number != operation.position);
  }
  return in_range ? EFI_SUCCESS : call.Fail(EFI_INVALID_PARAMETER, kPositionTooHigh, option_count);
}

Result<Operation> TakeOperation(const Invocation& call, Words& words, size_t option_count) {
  const Syntax* syntax =
      std::ranges::find_if(kOperations, [&words](const Syntax& row) { return EqualsNoCase(words[0], row.word); });
  const bool is_dump = syntax != std::end(kOperations) && syntax->verb == Verb::kDump;
  if (is_dump && call.Arguments().size() > 2) return call.TooManyArguments();
  if (!is_dump && call.HasFlag(u"-v")) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, u"-v (without dump)");
  if (syntax == std::end(kOperations)) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, words[0]);
  if (words.size() <= syntax->operands) return call.TooFewArguments();

  Operation operation{syntax, words.subspan(1, syntax->operands)};
  words = words.subspan(1 + syntax->operands);
  if (!is_dump) TRY(ReadNumbers(call, operation, option_count));
  return operation;
}

Result<DevicePath> PathOf(const Invocation& call, const Operation& operation, LoadOptionKind kind) {
  if (operation.syntax->source == PathSource::kFile) return DevicePathOfFileArgument(call, operation.operands[1]);
  if (operation.syntax->source == PathSource::kFileOnPartition)
    return PartitionPathOfFileArgument(call, operation.operands[1]);
  return operation.syntax->verb == Verb::kAdd ? DevicePathOfHandleToAdd(call, operation.second_number, kind)
                                              : DevicePathOfHandleArgument(call, operation.second_number, kind);
}

Result<void> CarryOut(const Invocation& call, const Operation& operation, OptionList& options) {
  switch (operation.syntax->verb) {
    case Verb::kDump: return options.Dump(call.HasFlag(u"-v"));
    case Verb::kAdd:
      return options.Add(operation.position, operation.operands[2], TRY(PathOf(call, operation, options.Kind())));
    case Verb::kRemove: return options.Remove(operation.position);
    case Verb::kMove: return options.Move(operation.position, operation.second_number);
    case Verb::kChangeDescription: return options.ReplaceDescription(operation.position, operation.operands[1]);
    case Verb::kChangePath:
      return options.ReplacePath(operation.position, TRY(PathOf(call, operation, options.Kind())));
  }
}

Result<LoadOptionKind> ReadKind(const Invocation& call, Text word) {
  if (EqualsNoCase(word, u"boot")) return LoadOptionKind::kBoot;
  if (EqualsNoCase(word, u"driver")) return LoadOptionKind::kDriver;
  return call.Fail(EFI_INVALID_PARAMETER, kNoListSelected);
}

Result<void> BcfgCommandHandler(const Invocation& call) {
  const std::optional<TerminatedText> value = call.GetFlagValue(u"-opt");
  if (!value && call.HasFlag(u"-opt")) return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, u"-opt");
  if (call.Arguments().size() < (value ? 1 : 2)) return call.TooFewArguments();
  OptionList options = TRY(OptionList::Read(call, TRY(ReadKind(call, call.Arguments()[0]))));

  // All operations of a line must be well formed, and the last one counts.
  std::optional<Operation> operation;
  for (Words words = call.Arguments().subspan(1); !words.empty();)
    operation = TRY(TakeOperation(call, words, options.Count()));
  return operation ? CarryOut(call, *operation, options) : ApplyOptionValue(call, options, *value);
}

}  // namespace

constinit const Command kBcfgCommand{.name = u"bcfg",
                                     .handler = BcfgCommandHandler,
                                     .manual = kBcfgManual,
                                     .flags = kFlags,
                                     .affects_last_error = false};

}  // namespace lumvo::shell::commands::boot
