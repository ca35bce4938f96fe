// A load option: its record in memory, its variable's name and bytes, and reading and writing that one variable.
#pragma once

#include <optional>

#include "base/device_path/device_path.h"
#include "base/print/format.h"
#include "base/text/string.h"
#include "uefi/load_option.h"
#include "uefi/runtime_services.h"

namespace lumvo::boot {

enum class LoadOptionKind : uint32_t { kDriver, kSysPrep, kBoot, kPlatformRecovery };

inline constexpr size_t kLoadOptionNumberUnassigned = 0x10000;

// "Boot000A": a prefix and the number in four upper-case hexadecimal digits, cut to 20 characters. It is written
// without the formatter, which boot selection runs for nothing else by the time it reads its options.
class LoadOptionName {
 public:
  LoadOptionName(Text prefix, uint16_t number);

  TerminatedText View() const [[clang::lifetimebound]] { return {characters_, size_}; }
  operator TerminatedText() const [[clang::lifetimebound]] { return View(); }

 private:
  static constexpr size_t kCapacity = 20;

  CHAR16 characters_[kCapacity + 1];
  size_t size_ = 0;
};

// The kind must be one of the four.
LoadOptionName NameOfLoadOption(LoadOptionKind kind, uint16_t number);

// The number in a name that is the prefix and four upper-case hexadecimal digits.
std::optional<uint16_t> ParseNumberedName(Text name, Text prefix);

struct LoadOptionId {
  LoadOptionKind kind;
  uint16_t number;
};
std::optional<LoadOptionId> ParseLoadOptionVariableName(Text name);

// The fields of a stored option, all inside the variable's bytes. The list of paths may be empty, and is not looked
// into.
struct LoadOptionFields {
  static Result<LoadOptionFields> Parse(Bytes variable);
  Result<Buffer> Serialize() const;

  uint32_t attributes = 0;
  Bytes description;  // Without its terminator.
  Bytes file_path_list;
  Bytes optional_data;
};

struct LoadOptionRecord {
  bool IsActive() const { return (attributes & LOAD_OPTION_ACTIVE) != 0; }
  bool IsHidden() const { return (attributes & LOAD_OPTION_HIDDEN) != 0; }

  // The device type of a legacy option, whose path begins with a BBS node.
  std::optional<uint16_t> LegacyDeviceType() const;

  size_t number = kLoadOptionNumberUnassigned;
  LoadOptionKind kind = LoadOptionKind::kBoot;
  uint32_t attributes = 0;
  String description;
  DevicePath file_path;
  Buffer further_paths;  // The rest of the stored list, which is only kept and written back.
  Buffer optional_data;
  EFI_GUID vendor{};  // Of the variable that the record was read from.

  // How the last boot of this record ended.
  EFI_STATUS status = EFI_SUCCESS;
  Buffer exit_data;
};

// A record with copies of what it is given.
Result<LoadOptionRecord> InitLoadOptionRecord(size_t number, LoadOptionKind kind, uint32_t attributes, Text description,
                                              DevicePathView file_path, Bytes optional_data = {});

// EFI_INVALID_PARAMETER for a malformed name or variable.
Result<LoadOptionRecord> ParseLoadOption(LoadOptionId id, Bytes variable);
Result<LoadOptionRecord> ReadLoadOptionVariable(TerminatedText name, const EFI_GUID& vendor = EFI_GLOBAL_VARIABLE);
Result<LoadOptionRecord> ReadLoadOptionVariable(LoadOptionKind kind, uint16_t number);

// Leaves the order variable alone. A platform-recovery option is volatile, and is locked first.
Result<void> WriteLoadOptionVariable(const LoadOptionRecord& record);

// Whether two records start the same thing under the same name; attributes and numbers do not count.
bool AreEqualLoadOptions(const LoadOptionRecord& first, const LoadOptionRecord& second);
std::optional<size_t> IndexOfEqualLoadOption(const LoadOptionRecord& record, std::span<const LoadOptionRecord> records);

}  // namespace lumvo::boot
