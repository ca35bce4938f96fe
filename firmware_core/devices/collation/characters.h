// The two cases of the letters of Latin-1, which is as far as the firmware folds case.
#pragma once

#include "uefi/types.h"

namespace lumvo::firmware_core::devices::collation {

inline constexpr CHAR16 kCaseDistance = u'a' - u'A';

constexpr bool IsUpper(CHAR16 c) { return (c >= u'A' && c <= u'Z') || (c >= u'À' && c <= u'Þ' && c != u'×'); }
constexpr CHAR16 ToLower(CHAR16 c) { return IsUpper(c) ? static_cast<CHAR16>(c + kCaseDistance) : c; }
constexpr CHAR16 ToUpper(CHAR16 c) {
  const auto upper = static_cast<CHAR16>(c - kCaseDistance);
  return IsUpper(upper) ? upper : c;
}

}  // namespace lumvo::firmware_core::devices::collation
