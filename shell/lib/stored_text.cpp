// Reads and replaces the shell's variables.
#include "shell/lib/stored_text.h"

#include "base/services/variable.h"

namespace lumvo::shell::inline lib {

uint32_t AttributesFor(Lifetime lifetime) {
  return EFI_VARIABLE_BOOTSERVICE_ACCESS | (lifetime == Lifetime::kNonVolatile ? EFI_VARIABLE_NON_VOLATILE : 0);
}

Lifetime LifetimeOf(uint32_t attributes) {
  return (attributes & EFI_VARIABLE_NON_VOLATILE) != 0 ? Lifetime::kNonVolatile : Lifetime::kVolatile;
}

Result<StoredText> ReadStoredText(TerminatedText name, const EFI_GUID& vendor) {
  uint32_t attributes = 0;
  const Buffer data = TRY(ReadVariableToPool(name, vendor, &attributes));
  return StoredText{TRY(String::FromBytes(data)), attributes};
}

Result<void> StoreText(TerminatedText name, const EFI_GUID& vendor, Lifetime lifetime, Bytes data) {
  const uint32_t attributes = AttributesFor(lifetime);
  const Result<void> written = WriteVariable(name, vendor, attributes, data);
  if (written.Status() != EFI_INVALID_PARAMETER) return written;

  // The store changes no attributes, so a variable that has others must go first.
  uint32_t old_attributes = 0;
  const Result<Buffer> old_data = ReadVariableToPool(name, vendor, &old_attributes);
  if (!old_data || old_attributes == attributes) return written;
  TRY(DeleteVariable(name, vendor));
  const Result<void> rewritten = WriteVariable(name, vendor, attributes, data);
  if (!rewritten) Ignore(WriteVariable(name, vendor, old_attributes, *old_data));
  return rewritten;
}

}  // namespace lumvo::shell::inline lib
