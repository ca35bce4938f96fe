// Whose settings a configuration header names, and how they are read and written.
#pragma once

#include "base/hii/config_string.h"
#include "base/hii/registered_forms.h"

namespace lumvo::firmware_core::hii {

class Destination {
 public:
  // EFI_NOT_FOUND if no driver has the header's path.
  static Result<Destination> Find(const ConfigHdr& header);

  // Each takes a section with its header, and after a failure says how many of its characters were processed.

  // The current values, and a section with the defaults of each default store.
  Result<String> Extract(Text section, size_t& processed) const;
  Result<void> Route(Text section, size_t& processed) const;

  // Appends to a response the sections of defaults that it lacks.
  Result<void> AddDefaults(String& response) const;

 private:
  bool IsVariable() const { return store_ != nullptr && store_->kind == VarStore::Kind::kVariable; }
  Result<bool> TryList(EFI_HII_HANDLE list, const ConfigHdr& header);
  Result<Buffer> ReadVariableStore() const;
  Result<String> ExtractFromVariable(Text section, size_t& processed) const;
  Result<String> ExtractFromDriver(Text section, size_t& processed) const;
  Result<void> RouteToVariable(Text section, size_t& processed) const;
  Result<String> DefaultElements(EFI_DEFAULT_ID id, Text current) const;

  EFI_HANDLE driver_ = nullptr;
  // If a form set declares the store:
  EFI_HII_HANDLE list_ = nullptr;
  RegisteredForms registered_;
  const FormSet* forms_ = nullptr;
  const VarStore* store_ = nullptr;
};

}  // namespace lumvo::firmware_core::hii
