// Reads, merges into and locks the variables behind tokens.
#include "pcd/service/variable_backing.h"

#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "uefi/lumvo/read_only_variable.h"

namespace lumvo::pcd::service {
namespace {

// Calls visit(token, backing) for every variable-backed token.
Result<void> ForEachBacking(const Database& database, auto visit) {
  for (size_t number = 1; number <= database.TokenCount(); ++number) {
    const Token token = TRY(database.LookupLocalToken(number));
    if (const auto backing = token.image->BackingOf(token.word)) TRY(visit(token, *backing));
  }
  return {};
}

// The variable grows as needed, with zeros.
Result<void> Merge(Buffer& variable, size_t offset, Bytes value) {
  TRY(variable.Resize(std::max(variable.size(), offset + value.size())));
  MemoryMove(variable.View().subspan(offset), value);
  return {};
}

Result<Buffer> BuildVariableFromDefaults(const Database& database, const VariableBacking& wanted) {
  Buffer variable;
  TRY(ForEachBacking(database, [&](const Token& token, const VariableBacking& backing) -> Result<void> {
    if (backing.vendor != wanted.vendor || backing.name != wanted.name) return {};
    return Merge(variable, backing.record.value_offset, TRY(token.image->ValueOf(token.word, token.Size())));
  }));
  return variable;
}

Result<void> WriteBack(const Database& database, const VariableBacking& backing, Bytes value) {
  uint32_t attributes = 0;
  Result<Buffer> existing = ReadVariableToPool(backing.name, backing.vendor, &attributes);
  if (existing.Status() == EFI_NOT_FOUND) {
    existing = BuildVariableFromDefaults(database, backing);
    attributes = kPersistentVariable;
  }
  Buffer variable = TRY(std::move(existing));
  TRY(Merge(variable, backing.record.value_offset, value));
  if (backing.record.attributes != 0) attributes = backing.record.attributes;
  return WriteVariable(backing.name, backing.vendor, attributes, variable);
}

}  // namespace

Result<void> ReadBackingVariable(const Token& token, MutableBytes value) {
  const VariableBacking backing = TRY(token.image->BackingOf(token.word));
  const Buffer variable = TRY(ReadVariableToPool(backing.name, backing.vendor));
  const size_t offset = backing.record.value_offset;
  if (variable.size() < offset + token.word.DatumSize()) return EFI_NOT_FOUND;
  MemoryMove(value, variable.View().subspan(offset, std::min(value.size(), variable.size() - offset)));
  return {};
}

Result<void> WriteBackingVariable(const Database& database, const Token& token, Bytes value) {
  const VariableBacking backing = TRY(token.image->BackingOf(token.word));
  const size_t old_size = token.Size();
  token.SetSize(value.size());
  const Result<void> outcome = WriteBack(database, backing, value);
  if (!outcome) token.SetSize(old_size);
  return outcome;
}

void LockVariableBackedPcds(const Database& database) {
  auto* locks = FindProtocolInterface<ReadOnlyVariableRequestProtocol>();
  if (locks == nullptr) return;
  Ignore(ForEachBacking(database, [locks](const Token&, const VariableBacking& backing) {
    if ((backing.record.properties & VariableBackingRecord::kReadOnly) != 0) {
      Ignore(locks->RequestToLock(locks, backing.name.CString(), &backing.vendor));
    }
    return EFI_SUCCESS;
  }));
}

}  // namespace lumvo::pcd::service
