// dmpstore: lists, deletes, saves and restores groups of variables.
#include "base/services/variable.h"
#include "shell/commands/debug/devices/commands.h"
#include "shell/commands/debug/devices/save_file.h"
#include "shell/commands/debug/devices/variables.h"
#include "shell/lib/break.h"
#include "shell/lib/collation.h"
#include "shell/lib/files.h"
#include "shell/lib/hex_dump.h"
#include "shell/lib/inspector/guid_names.h"

namespace lumvo::shell::commands::debug::devices {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-d"},   {u"-l", CommandFlagKind::kValue},    {u"-s", CommandFlagKind::kValue},
                                       {u"-all"}, {u"-guid", CommandFlagKind::kValue}, {u"-sfo"}};

enum class Operation : uint8_t { kDisplay, kDelete, kSave, kLoad };

// What selects variables, and what to do with them.
struct Walk {
  Operation operation = Operation::kDisplay;
  std::optional<TerminatedText> pattern;
  std::optional<EFI_GUID> vendor;
  bool standard_format = false;
  File file;
  bool found = false;

  bool Selects(TerminatedText name, const EFI_GUID& owner) const {
    return (!pattern || MatchesPattern(name, *pattern)) && (!vendor || owner == *vendor);
  }
};

Result<void> CheckConflicts(const Invocation& call) {
  const auto conflict = [&](Text first, Text second) {
    return call.Fail(EFI_INVALID_PARAMETER, kFlagsConflict, first, second);
  };
  const bool saves_or_loads = call.HasFlag(u"-l") || call.HasFlag(u"-s");
  if (call.HasFlag(u"-all") && call.HasFlag(u"-guid")) return conflict(u"-all", u"-guid");
  if (call.HasFlag(u"-l") && call.HasFlag(u"-s")) return conflict(u"-l", u"-s");
  if (saves_or_loads && call.HasFlag(u"-d")) return conflict(u"-l or -s", u"-d");
  if (saves_or_loads && call.HasFlag(u"-sfo")) return conflict(u"-l or -s", u"-sfo");
  return {};
}

// A file of that name is replaced by an empty one.
Result<File> OpenSaveFile(const Invocation& call, TerminatedText name) {
  Result<File> existing = OpenFileByPath(name, kReadWriteMode);
  if (existing) {
    const Result<FileInfo> info = existing->Info();
    if (!info) return call.Fail(EFI_INVALID_PARAMETER, kCannotOpenFile, name);
    if (info->IsDirectory()) return call.Fail(EFI_INVALID_PARAMETER, kFileIsDirectory, name);
    if (EFI_ERROR(existing->Delete())) return call.Fail(EFI_INVALID_PARAMETER, kCannotDeleteFile, name);
  } else if (existing.error() != EFI_NOT_FOUND) {
    return call.Fail(EFI_INVALID_PARAMETER, kCannotOpenFile, name);
  }
  Result<File> created = OpenFileByPath(name, kCreateMode);
  if (!created) return call.Fail(EFI_INVALID_PARAMETER, kCannotOpenFile, name);
  return created;
}

Result<File> OpenLoadFile(const Invocation& call, TerminatedText name) {
  Result<File> file = OpenFileByPath(name, EFI_FILE_MODE_READ);
  if (!file) return call.Fail(EFI_INVALID_PARAMETER, kCannotOpenFile, name);
  const Result<FileInfo> info = file->Info();
  if (!info) return call.Fail(EFI_DEVICE_ERROR, kCannotOpenFile, name);
  if (info->IsDirectory()) return call.Fail(EFI_INVALID_PARAMETER, kFileIsDirectory, name);
  return file;
}

Result<Walk> WalkAskedBy(const Invocation& call) {
  TRY(CheckConflicts(call));
  Walk walk{.pattern = call.GetPositionalValue(1), .standard_format = call.HasFlag(u"-sfo")};
  if (!call.HasFlag(u"-all")) walk.vendor = TRY(VendorAskedBy(call)).value_or(EFI_GLOBAL_VARIABLE);
  for (const auto [flag, operation] : {std::pair(u"-s", Operation::kSave), std::pair(u"-l", Operation::kLoad)}) {
    if (!call.HasFlag(flag)) continue;
    const std::optional<TerminatedText> name = call.GetFlagValue(flag);
    if (!name) return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, flag);
    walk.file = TRY(operation == Operation::kSave ? OpenSaveFile(call, *name) : OpenLoadFile(call, *name));
    walk.operation = operation;
    return walk;
  }
  if (call.HasFlag(u"-d")) walk.operation = Operation::kDelete;
  return walk;
}

// A failure of one variable's step becomes the walk's status, unless a later one's replaces it.
SHELL_STATUS StatusOfStep(EFI_STATUS status) {
  if (!EFI_ERROR(status)) return SHELL_SUCCESS;
  if (status == EFI_DEVICE_ERROR) return SHELL_DEVICE_ERROR;
  if (status == EFI_SECURITY_VIOLATION) return SHELL_SECURITY_VIOLATION;
  return SHELL_NOT_READY;
}

Result<void> DisplayVariable(const Walk& walk, const VariableName& variable, uint32_t attributes, Bytes data) {
  if (walk.standard_format) {
    TextBuilder hex;
    for (const uint8_t byte : data) hex.AppendFormat(u"%02x", byte);
    PrintData(kVariableRecord, variable.name, variable.vendor, attributes, data.size(), TRY(hex.Finish()));
    return {};
  }
  const String attribute_text = TRY(VariableAttributeText(attributes));
  if (const Result<String> vendor_name = NameOfGuid(variable.vendor)) {
    PrintData(kNamedVariableLine, attribute_text, *vendor_name, variable.name, data.size());
  } else {
    PrintData(kVariableLine, attribute_text, variable.vendor, variable.name, data.size());
  }
  PrintHexDump(2, 0, data);
  return {};
}

Result<void> DeleteOne(const Walk& walk, const VariableName& variable, uint32_t attributes) {
  const Result<void> deleted = WriteVariable(variable.name, variable.vendor, attributes, {});
  if (!walk.standard_format) {
    PrintData(kDeleteResult, variable.vendor, variable.name, deleted.Status());
  } else if (deleted) {
    PrintData(kDeletedRecord, variable.name, variable.vendor);
  }
  return deleted;
}

Result<void> SaveOne(const Walk& walk, const VariableName& variable, uint32_t attributes, Bytes data) {
  PrintData(kVariableLine, TRY(VariableAttributeText(attributes)), variable.vendor, variable.name, data.size());
  const Buffer record = TRY(BuildVariableSaveRecord(variable.name, variable.vendor, attributes, data));
  size_t size = record.size();
  TRY(walk.file.Get()->Write(walk.file.Get(), &size, record.data()));
  return size == record.size() ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

Result<void> HandleOne(Walk& walk, const VariableName& variable) {
  uint32_t attributes = 0;
  const Buffer data = TRY(ReadVariableToPool(variable.name, variable.vendor, &attributes));
  switch (walk.operation) {
    case Operation::kDelete: return DeleteOne(walk, variable, attributes);
    case Operation::kSave: return SaveOne(walk, variable, attributes, data);
    default: return DisplayVariable(walk, variable, attributes, data);
  }
}

// The names are collected first and handled last to first, so that deleting one disturbs no enumeration.
Result<void> WalkVariables(Walk& walk) {
  TRY(CheckBreak());
  const Result<Vector<VariableName>> variables = ListVariables(walk.vendor ? &*walk.vendor : nullptr);
  if (!variables) return Failure(SHELL_DEVICE_ERROR);
  SHELL_STATUS status = SHELL_SUCCESS;
  for (size_t index = variables->size(); index-- > 0;) {
    TRY(CheckBreak());
    const VariableName& variable = (*variables)[index];
    if (!walk.Selects(variable.name, variable.vendor)) continue;
    walk.found = true;
    if (const SHELL_STATUS step = StatusOfStep(HandleOne(walk, variable).Status()); step != SHELL_SUCCESS) {
      status = step;
    }
  }
  return status == SHELL_SUCCESS ? Result<void>() : Failure(status);
}

// The whole file is checked before anything is set.
Result<void> LoadVariables(const Invocation& call, Walk& walk) {
  const Result<uint64_t> size = FileSizeFromInfo(walk.file);
  if (!size) return Failure(SHELL_DEVICE_ERROR);
  const Result<Buffer> bytes = walk.file.ReadAll();
  const Result<Vector<VariableSaveRecord>> saved =
      bytes && bytes->size() == *size ? ParseVariableSaveFile(*bytes) : EFI_VOLUME_CORRUPTED;
  if (!saved) return call.Fail(EFI_VOLUME_CORRUPTED, kIncorrectFileFormat);
  for (const VariableSaveRecord& variable : *saved) {
    if (!walk.Selects(variable.name, variable.vendor)) continue;
    walk.found = true;
    PrintData(kVariableLine, TRY(VariableAttributeText(variable.attributes)), variable.vendor, variable.name,
              variable.data.size());
    const Result<void> set = WriteVariable(variable.name, variable.vendor, variable.attributes, variable.data);
    if (!set) PrintData(kFailedToSet, call.Name(), variable.name, set.error());
  }
  return {};
}

Result<void> ReportNothingFound(const Invocation& call, const Walk& walk) {
  constexpr EFI_STATUS kNotFound = EFI_NOT_FOUND;
  if (walk.pattern && walk.vendor) {
    PrintData(kNoMatchForGuidAndName, call.Name(), *walk.vendor, *walk.pattern);
  } else if (walk.vendor) {
    if (walk.standard_format) {
      Print(kNoMatchRecordForGuid, *walk.vendor);
    } else {
      Print(kNoMatchForGuid, call.Name(), *walk.vendor);
    }
  } else if (walk.pattern) {
    if (walk.standard_format) {
      PrintData(kNoMatchRecordForName, *walk.pattern);
    } else {
      PrintData(kNoMatchForName, call.Name(), *walk.pattern);
    }
  } else if (walk.standard_format) {
    Print(kNoMatchRecord);
  } else {
    Print(kNoMatch, call.Name());
  }
  return kNotFound;
}

Result<void> DmpstoreCommandHandler(const Invocation& call) {
  Walk walk = TRY(WalkAskedBy(call));
  if (walk.operation == Operation::kSave) Print(kSavingTo, *call.GetFlagValue(u"-s"));
  if (walk.operation == Operation::kLoad) Print(kLoadingFrom, *call.GetFlagValue(u"-l"));
  if (walk.standard_format) Print(kCommandRecord, call.Name());
  const Result<void> walked = walk.operation == Operation::kLoad ? LoadVariables(call, walk) : WalkVariables(walk);
  if (!walk.found) return ReportNothingFound(call, walk);
  return walked;
}

}  // namespace

constinit const Command kDmpstoreCommand{.name = u"dmpstore",
                                         .handler = DmpstoreCommandHandler,
                                         .manual = kDmpstoreManual,
                                         .flags = kFlags,
                                         .arguments = AtMost(1)};

}  // namespace lumvo::shell::commands::debug::devices
