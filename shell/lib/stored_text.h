// Text in the variable store, which is where the environment and the aliases live.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::inline lib {

inline constexpr EFI_GUID kShellEnvironmentGuid = "158DEF5A-F656-419C-B027-7A3192C079D2"_guid;
inline constexpr EFI_GUID kShellAliasGuid = "0053D9D6-2659-4599-A26B-EF4536E631A9"_guid;

enum class Lifetime : uint8_t { kVolatile, kNonVolatile };

uint32_t AttributesFor(Lifetime lifetime);
Lifetime LifetimeOf(uint32_t attributes);

struct StoredText {
  String text;
  uint32_t attributes;
};

// Whether or not the data ends in a terminator.
Result<StoredText> ReadStoredText(TerminatedText name, const EFI_GUID& vendor);

// The lifetime may differ from that of the old value, which a failure leaves in place.
Result<void> StoreText(TerminatedText name, const EFI_GUID& vendor, Lifetime lifetime, Bytes data);

}  // namespace lumvo::shell::inline lib
