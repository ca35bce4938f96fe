// Variables through the runtime services.
#include "base/services/variable.h"

#include "base/containers/buffer.h"

namespace lumvo::inline base {
namespace {

// Replaces the name and vendor with those of the variable after them.
Result<void> StepToNextVariable(Vector<CHAR16>& name, EFI_GUID& vendor) {
  size_t size = BytesOf(name).size();
  const EFI_STATUS status = RuntimeServices().GetNextVariableName(&size, name.data(), &vendor);
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  TRY(name.Resize(size / sizeof(CHAR16) + 1));
  return RuntimeServices().GetNextVariableName(&size, name.data(), &vendor);
}

}  // namespace

Result<Buffer> ReadVariableToPool(TerminatedText name, const EFI_GUID& vendor, uint32_t* attributes) {
  return QueryIntoBuffer([&](size_t* size, void* data) {
    return RuntimeServices().GetVariable(name.CString(), &vendor, attributes, size, data);
  });
}

Result<void> WriteVariable(TerminatedText name, const EFI_GUID& vendor, uint32_t attributes, Bytes data) {
  return RuntimeServices().SetVariable(name.CString(), &vendor, attributes, data.size(), data.data());
}

Result<void> DeleteVariable(TerminatedText name, const EFI_GUID& vendor) { return WriteVariable(name, vendor, 0, {}); }

Result<Vector<VariableName>> ListVariables(const EFI_GUID* vendor) {
  constexpr size_t kUsualNameLength = 64;
  Vector<VariableName> variables;
  auto name = TRY(Vector<CHAR16>::OfSize(kUsualNameLength));
  for (EFI_GUID owner{};;) {
    const Result<void> step = StepToNextVariable(name, owner);
    if (step.Status() == EFI_NOT_FOUND) return variables;
    TRY(step);
    if (vendor != nullptr && owner != *vendor) continue;
    String copy = TRY(String::FromBytes(BytesOf(name)));
    TRY(variables.Append({std::move(copy), owner}));
  }
}

}  // namespace lumvo::inline base
