// Parses and writes the variable of one load option, and reads and parses the names of such variables.
#include "boot/load_option.h"

#include "base/memory/byte_reader.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "uefi/lumvo/variable_guard.h"

namespace lumvo::boot {
namespace {

constexpr Text kNamePrefixes[] = {u"Driver", u"SysPrep", u"Boot", u"PlatformRecovery"};
constexpr size_t kNumberDigits = 4;

constexpr bool IsKnownKind(LoadOptionKind kind) { return kind <= LoadOptionKind::kPlatformRecovery; }

Result<void> LockVariable(TerminatedText name) {
  auto* guard = TRY(LocateProtocol<VariableGuardService>());
  const Bytes name_bytes = name.BytesWithTerminator();
  const VariableGuardRule rule{
      .Version = VariableGuardRule::kVersion,
      .Size = static_cast<uint16_t>(sizeof(rule) + name_bytes.size()),
      .NameOffset = sizeof(rule),
      .Namespace = EFI_GLOBAL_VARIABLE,
      .MaximumSize = UINT32_MAX,
      .LockType = VariableGuardRule::kLockNow,
  };
  const Buffer named_rule = TRY(BufferBuilder().Write(rule).WriteBytes(name_bytes).Finish());
  return guard->RegisterRule(reinterpret_cast<const VariableGuardRule*>(named_rule.data()));
}

}  // namespace

LoadOptionName::LoadOptionName(Text prefix, uint16_t number) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  auto append = [this](CHAR16 character) {
    if (size_ < kCapacity) characters_[size_++] = character;
  };
  for (const CHAR16 character : prefix) append(character);
  for (size_t digit = kNumberDigits; digit-- > 0;) append(kDigits[(number >> (4 * digit)) & 0xF]);
  characters_[size_] = u'\0';
}

LoadOptionName NameOfLoadOption(LoadOptionKind kind, uint16_t number) {
  return LoadOptionName(std::span(kNamePrefixes)[std::to_underlying(kind)], number);
}

std::optional<uint16_t> ParseNumberedName(Text name, Text prefix) {
  if (name.size() != prefix.size() + kNumberDigits || !name.starts_with(prefix)) return std::nullopt;
  uint16_t number = 0;
  for (const CHAR16 digit : name.substr(prefix.size())) {
    if (!IsHexDigitChar(digit) || digit != WideCharUpper(digit)) return std::nullopt;
    number = static_cast<uint16_t>(number * 16 + HexDigitValue(digit));
  }
  return number;
}

std::optional<LoadOptionId> ParseLoadOptionVariableName(Text name) {
  for (uint32_t kind = 0; kind < std::size(kNamePrefixes); ++kind) {
    if (const auto number = ParseNumberedName(name, kNamePrefixes[kind])) {
      return LoadOptionId{LoadOptionKind{kind}, *number};
    }
  }
  return std::nullopt;
}

Result<LoadOptionFields> LoadOptionFields::Parse(Bytes variable) {
  ByteReader reader(variable);
  const auto header = TRY(reader.Read<EFI_LOAD_OPTION>());
  const Bytes description = TRY(reader.ReadTerminatedText());
  const Bytes file_path_list = TRY(reader.Take(header.FilePathListLength));
  return LoadOptionFields{header.Attributes, description, file_path_list, reader.Rest()};
}

Result<Buffer> LoadOptionFields::Serialize() const {
  if (file_path_list.size() > UINT16_MAX) return EFI_INVALID_PARAMETER;
  return BufferBuilder()
      .Write(EFI_LOAD_OPTION{attributes, static_cast<uint16_t>(file_path_list.size())})
      .WriteBytes(description)
      .Write(u'\0')
      .WriteBytes(file_path_list)
      .WriteBytes(optional_data)
      .Finish();
}

std::optional<uint16_t> LoadOptionRecord::LegacyDeviceType() const {
  const DevicePathView path = file_path;
  const auto* node = path.empty() ? nullptr : path.First().As<BBS_BBS_DEVICE_PATH>();
  if (node == nullptr) return std::nullopt;
  return uint16_t{node->DeviceType};
}

Result<LoadOptionRecord> InitLoadOptionRecord(size_t number, LoadOptionKind kind, uint32_t attributes, Text description,
                                              DevicePathView file_path, Bytes optional_data) {
  if (!IsKnownKind(kind)) return EFI_INVALID_PARAMETER;
  LoadOptionRecord record{.number = number, .kind = kind, .attributes = attributes};
  record.description = TRY(String::From(description));
  record.file_path = TRY(CloneDevicePath(file_path));
  record.optional_data = TRY(Buffer::CopyOf(optional_data));
  return record;
}

Result<LoadOptionRecord> ParseLoadOption(LoadOptionId id, Bytes variable) {
  const auto fields = TRY(LoadOptionFields::Parse(variable));
  const auto path = TRY(DevicePathView::Parse(fields.file_path_list));
  auto record = TRY(InitLoadOptionRecord(id.number, id.kind, fields.attributes, {}, path, fields.optional_data));
  record.description = TRY(String::FromBytes(fields.description));
  record.further_paths = TRY(Buffer::CopyOf(fields.file_path_list.subspan(path.AsBytes().size())));
  return record;
}

Result<LoadOptionRecord> ReadLoadOptionVariable(TerminatedText name, const EFI_GUID& vendor) {
  const auto id = ParseLoadOptionVariableName(name);
  if (!id) return EFI_INVALID_PARAMETER;
  const Buffer variable = TRY(ReadVariableToPool(name, vendor));
  auto record = TRY(ParseLoadOption(*id, variable));
  record.vendor = vendor;
  return record;
}

Result<LoadOptionRecord> ReadLoadOptionVariable(LoadOptionKind kind, uint16_t number) {
  return ReadLoadOptionVariable(NameOfLoadOption(kind, number));
}

Result<void> WriteLoadOptionVariable(const LoadOptionRecord& record) {
  if (record.number >= kLoadOptionNumberUnassigned || !IsKnownKind(record.kind)) return EFI_INVALID_PARAMETER;
  const Buffer paths =
      TRY(BufferBuilder().Write(record.file_path.View().AsBytes()).Write(record.further_paths).Finish());
  const LoadOptionFields fields{record.attributes, BytesOf(record.description), paths, record.optional_data};
  const Buffer variable = TRY(fields.Serialize());

  const LoadOptionName name = NameOfLoadOption(record.kind, static_cast<uint16_t>(record.number));
  const bool is_recovery = record.kind == LoadOptionKind::kPlatformRecovery;
  if (is_recovery) Ignore(LockVariable(name));
  return WriteVariable(name, EFI_GLOBAL_VARIABLE, is_recovery ? kVolatileVariable : kPersistentVariable, variable);
}

bool AreEqualLoadOptions(const LoadOptionRecord& first, const LoadOptionRecord& second) {
  return first.kind == second.kind && first.description == second.description &&
         first.file_path.View() == second.file_path.View() && BytesEqual(first.optional_data, second.optional_data);
}

std::optional<size_t> IndexOfEqualLoadOption(const LoadOptionRecord& record,
                                             std::span<const LoadOptionRecord> records) {
  for (size_t index = 0; index < records.size(); ++index) {
    if (AreEqualLoadOptions(record, records[index])) return index;
  }
  return std::nullopt;
}

}  // namespace lumvo::boot
