// Shows and rewrites the option variables and their order.
#include "shell/commands/boot/option_list.h"

#include "base/device_path/handles.h"
#include "base/print/console.h"
#include "boot/global_variables.h"
#include "shell/commands/boot/commands.h"
#include "shell/lib/break.h"
#include "shell/lib/file_walk.h"
#include "shell/lib/hex_dump.h"

namespace lumvo::shell::commands::boot {
namespace {

using namespace lumvo::boot;

struct StoredOption {
  LoadOptionFields fields;
  std::optional<DevicePathView> path;  // The first of the list, which may be empty.
};

Result<StoredOption> ParseStoredOption(Bytes variable) {
  const LoadOptionFields fields = TRY(LoadOptionFields::Parse(variable));
  if (fields.file_path_list.empty()) return StoredOption{fields, std::nullopt};
  return StoredOption{fields, TRY(DevicePathView::Parse(fields.file_path_list))};
}

Result<void> ReplaceLoadOptionData(TerminatedText name, Bytes data) {
  const Buffer variable = TRY(ReadGlobalVariableToPool(name));
  LoadOptionFields fields = TRY(ParseStoredOption(variable)).fields;
  fields.optional_data = data;
  return WriteGlobalVariable(name, TRY(fields.Serialize()));
}

}  // namespace

Result<OptionList> OptionList::Read(const Invocation& call, LoadOptionKind kind) {
  return OptionList(call, kind, TRY(ReadOptionOrder(kind)));
}

Result<void> OptionList::Dump(bool with_data) const {
  if (order_.empty()) Print(kNoOptions);
  FirstFailure failure;
  for (size_t position = 0; position < Count(); ++position) {
    TRY(CheckBreak());
    failure.Note(DumpOption(position, with_data));
  }
  return failure.Outcome();
}

Result<void> OptionList::DumpOption(size_t position, bool with_data) const {
  constexpr size_t kDataIndent = 2;
  const LoadOptionName name = NameAt(position);
  const Result<Buffer> variable = ReadGlobalVariableToPool(name);
  if (!variable) return call_.Fail(EFI_INVALID_PARAMETER, kCannotRead, name.View());
  const Result<StoredOption> option = ParseStoredOption(*variable);
  if (!option) return call_.Fail(EFI_INVALID_PARAMETER, kVariableCorrupt, name.View());

  const String description = TRY(String::FromBytes(option->fields.description));
  const Result<String> path = option->path ? DevicePathToTextString(*option->path, true, false) : EFI_NOT_FOUND;
  const Bytes data = option->fields.optional_data;
  PrintData(kOptionLines, position, name.View(), description, path ? path->CString() : nullptr,
            data.empty() ? u'N' : u'Y');
  if (with_data) PrintHexDump(kDataIndent, 0, data);
  return {};
}

Result<void> OptionList::Add(size_t position, Text description, DevicePathView path) {
  const Result<uint16_t> number = LowestUnusedOptionNumber(kind_);
  if (!number) return call_.Fail(EFI_OUT_OF_RESOURCES, kNoFreeOptionNumber);
  Print(kChosenNumber, *number);
  position = std::min(position, Count());
  TRY(order_.Insert(position, *number));

  const Result<LoadOptionRecord> record = InitLoadOptionRecord(*number, kind_, LOAD_OPTION_ACTIVE, description, path);
  if (!record) return call_.Fail(record.error(), kCannotSet, NameAt(position).View());
  TRY(WriteRecord(*record));
  TRY(WriteOrder());
  PrintToConsole(u"bcfg: Add %s as %x\n", NameAt(position).View(), position);
  return {};
}

Result<void> OptionList::Remove(size_t position) {
  const LoadOptionName name = NameAt(position);
  if (!DeleteVariable(name, EFI_GLOBAL_VARIABLE)) return call_.Fail(EFI_INVALID_PARAMETER, kCannotWrite, name.View());
  order_.Erase(position);
  return WriteOrder();
}

Result<void> OptionList::Move(size_t from, size_t to) {
  const uint16_t number = NumberAt(from);
  order_.Erase(from);
  TRY(order_.Insert(to, number));
  return WriteOrder();
}

Result<void> OptionList::ReplaceDescription(size_t position, Text description) const {
  LoadOptionRecord record = TRY(ReadRecord(position));
  TRY(record.description.Assign(description));
  return WriteRecord(record);
}

Result<void> OptionList::ReplacePath(size_t position, DevicePath path) const {
  LoadOptionRecord record = TRY(ReadRecord(position));
  record.file_path = std::move(path);
  return WriteRecord(record);
}

Result<void> OptionList::ReplaceData(size_t position, Bytes data) const {
  const LoadOptionName name = NameAt(position);
  return ReplaceLoadOptionData(name, data) ? EFI_SUCCESS : call_.Fail(EFI_INVALID_PARAMETER, kCannotSet, name.View());
}

Result<LoadOptionRecord> OptionList::ReadRecord(size_t position) const {
  if (Result<LoadOptionRecord> record = ReadLoadOptionVariable(kind_, NumberAt(position))) return record;
  return Fail(EFI_NOT_FOUND, kNoOptions);
}

Result<void> OptionList::WriteRecord(const LoadOptionRecord& record) const {
  if (WriteLoadOptionVariable(record)) return {};
  return call_.Fail(EFI_INVALID_PARAMETER, kCannotSet,
                    NameOfLoadOption(kind_, static_cast<uint16_t>(record.number)).View());
}

Result<void> OptionList::WriteOrder() const {
  if (WriteOptionOrder(kind_, order_)) return {};
  return call_.Fail(EFI_INVALID_PARAMETER, kCannotWrite,
                    kind_ == LoadOptionKind::kBoot ? Text(u"BootOrder") : Text(u"DriverOrder"));
}

}  // namespace lumvo::shell::commands::boot
