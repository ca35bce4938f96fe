// Tells the three forms of -opt apart, and carries each out.
#include "shell/commands/boot/option_data.h"

#include "base/memory/crc32.h"
#include "boot/global_variables.h"
#include "shell/commands/boot/commands.h"
#include "shell/lib/file_list.h"
#include "shell/lib/files.h"
#include "shell/lib/numbers.h"
#include "uefi/protocol/simple_text_input.h"

namespace lumvo::shell::commands::boot {
namespace {

using namespace lumvo::boot;

// Takes a number and the blanks behind it off the rest, unless it does not fit the field or ends a text that must go
// on.
template <class Field>
Result<Field> TakeNumber(Text& rest, bool more_follows, NumberSyntax syntax = {}) {
  const Text word = rest.substr(0, rest.find(u' '));
  const uint64_t value = TRY(TextToUint64(word, syntax));
  if (!std::in_range<Field>(value) || (more_follows && word.size() == rest.size())) return EFI_INVALID_PARAMETER;
  rest = TrimStart(rest.substr(word.size()));
  return static_cast<Field>(value);
}

Result<void> StoreQuotedText(const Invocation& call, const OptionList& options, size_t position, Text quoted) {
  if (quoted.find(u'"', 1) != quoted.size() - 1) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, quoted);
  const Result<String> text = String::From(quoted.substr(1, quoted.size() - 2));
  if (!text) return call.Fail(EFI_OUT_OF_RESOURCES, kAllocationFailed);
  return options.ReplaceData(position, text->View().BytesWithTerminator());
}

Result<void> StoreFile(const Invocation& call, const OptionList& options, size_t position, Text name) {
  if (!FileExistsAt(name)) return call.Fail(EFI_INVALID_PARAMETER, kFileNotFound, name);
  const Result<File> file = OpenFileByPath(name);
  const Result<Buffer> data = file && !IsOpenDirectory(*file) ? file->ReadAll() : EFI_NOT_FOUND;
  if (data.Status() == EFI_OUT_OF_RESOURCES) return call.Fail(EFI_OUT_OF_RESOURCES, kNoMemory);
  return data ? options.ReplaceData(position, *data)
              : call.Fail(EFI_INVALID_PARAMETER, kCannotSet, options.NameAt(position).View());
}

// After a failure, the rest begins with what is wrong.
Result<Buffer> BuildKeyOption(Text& rest, const OptionList& options, size_t position) {
  const uint32_t key_data = TRY(TakeNumber<uint32_t>(rest, true));
  // The checksum ties the key to the option as it is now.
  const Buffer option = ReadGlobalVariableToPool(options.NameAt(position)).value_or(Buffer());
  BufferBuilder record;
  record.Write(EFI_KEY_OPTION{key_data, Crc32(option), options.NumberAt(position)});
  for (uint32_t keys = key_data >> EFI_KEY_OPTION_KEY_COUNT_SHIFT; keys > 0; --keys) {
    record.Write(EFI_INPUT_KEY{TRY(TakeNumber<uint16_t>(rest, true)), TRY(TakeNumber<uint16_t>(rest, false))});
  }
  return record.Finish();
}

Result<void> CreateHotKey(const Invocation& call, const OptionList& options, size_t position, Text numbers) {
  if (options.Kind() != LoadOptionKind::kBoot) return call.Fail(EFI_INVALID_PARAMETER, kHotKeyNeedsBoot);
  const Result<Buffer> record = BuildKeyOption(numbers, options, position);
  if (record.Status() == EFI_OUT_OF_RESOURCES) return call.Fail(EFI_OUT_OF_RESOURCES, kNoMemory);
  if (!record) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, numbers);
  for (uint32_t number = 0; number <= UINT16_MAX; ++number) {
    const LoadOptionName name(u"Key", static_cast<uint16_t>(number));
    if (ReadGlobalVariableToPool(name).Status() != EFI_NOT_FOUND) continue;
    return WriteGlobalVariable(name, *record) ? EFI_SUCCESS : call.Fail(EFI_INVALID_PARAMETER, kCannotSet, name.View());
  }
  return call.Fail(EFI_INVALID_PARAMETER, kNoFreeKeyNumber);
}

}  // namespace

Result<void> ApplyOptionValue(const Invocation& call, const OptionList& options, Text value) {
  Text rest = TrimStart(value);
  const Result<uint16_t> position = TakeNumber<uint16_t>(rest, true, kHexadecimal);
  if (!position || *position >= options.Count())
    return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, u"Option Index");
  if (rest.starts_with(u'"')) return StoreQuotedText(call, options, *position, rest);
  return rest.contains(u' ') ? CreateHotKey(call, options, *position, rest) : StoreFile(call, options, *position, rest);
}

}  // namespace lumvo::shell::commands::boot
