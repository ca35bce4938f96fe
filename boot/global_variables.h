// The standard's global variables that steer a boot.
#pragma once

#include "base/services/variable.h"

namespace lumvo::boot {

inline constexpr TerminatedText kBootCurrentVariable = u"BootCurrent";
inline constexpr TerminatedText kBootNextVariable = u"BootNext";
inline constexpr TerminatedText kTimeoutVariable = u"Timeout";
inline constexpr TerminatedText kPlatformLanguageVariable = u"PlatformLang";
inline constexpr TerminatedText kPlatformLanguagesVariable = u"PlatformLangCodes";

inline Result<Buffer> ReadGlobalVariableToPool(TerminatedText name) {
  return ReadVariableToPool(name, EFI_GLOBAL_VARIABLE);
}

// An absent variable counts as deleted.
inline Result<void> DeleteGlobalVariable(TerminatedText name) {
  const Result<void> deleted = DeleteVariable(name, EFI_GLOBAL_VARIABLE);
  return deleted.Status() == EFI_NOT_FOUND ? Result<void>() : deleted;
}

// Writing no data deletes the variable.
inline Result<void> WriteGlobalVariable(TerminatedText name, Bytes data, uint32_t attributes = kPersistentVariable) {
  return data.empty() ? DeleteGlobalVariable(name) : WriteVariable(name, EFI_GLOBAL_VARIABLE, attributes, data);
}

inline Result<uint16_t> ReadBootNext() { return ReadVariable<uint16_t>(kBootNextVariable, EFI_GLOBAL_VARIABLE); }

}  // namespace lumvo::boot
