// Reading and writing variables.
#pragma once

#include "base/containers/vector.h"
#include "base/image/image.h"
#include "base/text/string.h"

namespace lumvo::inline base {

// The attributes of a variable that the operating system can see too: until the next reset, and for good.
inline constexpr uint32_t kVolatileVariable = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
inline constexpr uint32_t kPersistentVariable = kVolatileVariable | EFI_VARIABLE_NON_VOLATILE;

Result<Buffer> ReadVariableToPool(TerminatedText name, const EFI_GUID& vendor, uint32_t* attributes = nullptr);

// A variable that holds exactly one T; one of another size is EFI_BAD_BUFFER_SIZE.
template <PlainData T>
Result<T> ReadVariable(TerminatedText name, const EFI_GUID& vendor) {
  T value;
  size_t size = sizeof(T);
  const EFI_STATUS status = RuntimeServices().GetVariable(name.CString(), &vendor, nullptr, &size, &value);
  if (size != sizeof(T) && (status == EFI_BUFFER_TOO_SMALL || !EFI_ERROR(status))) return EFI_BAD_BUFFER_SIZE;
  TRY(status);
  return value;
}

// Writing no data deletes the variable.
Result<void> WriteVariable(TerminatedText name, const EFI_GUID& vendor, uint32_t attributes, Bytes data);
Result<void> DeleteVariable(TerminatedText name, const EFI_GUID& vendor);

struct VariableName {
  String name;
  EFI_GUID vendor;
};

// The names of all variables, or of one vendor's, in the store's order. Being a copy, the list survives changes.
Result<Vector<VariableName>> ListVariables(const EFI_GUID* vendor = nullptr);

}  // namespace lumvo::inline base
