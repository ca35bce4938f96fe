// The decision on a time-based signed write of PK, KEK, db, dbx or dbt: from the stored value and stamp, the request
// and the mode, the new value and stamp or the status that the variable service returns. It touches no store, so a
// failure writes nothing; the service writes what it is told.
#pragma once

#include <optional>

#include "base/containers/vector.h"
#include "base/text/text.h"
#include "firmware_core/security/signature_lists.h"
#include "uefi/runtime_services.h"

namespace lumvo::firmware_core::security {

// Non-volatile, for boot services and the operating system, and written signed with time stamps.
inline constexpr uint32_t kKeyAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                           EFI_VARIABLE_RUNTIME_ACCESS |
                                           EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

// Which key variable a name and vendor are, if any.
std::optional<KeyVariable> KeyVariableOf(Text name, const EFI_GUID& vendor);

struct StampedValue {
  Bytes value;  // The lists, without the header that signed them.
  EFI_TIME stamp;
};

struct KeyWriteRequest {
  Text name;  // Without its terminator.
  EFI_GUID vendor;
  uint32_t attributes;  // As passed, with EFI_VARIABLE_APPEND_WRITE if it was.
  Bytes data;           // The header, then the lists.
};

struct KeyWriteContext {
  std::optional<StampedValue> current;  // The variable written, when it is stored.
  Bytes pk;                             // The stored PK's lists; empty in setup mode.
  Bytes kek;                            // The stored KEK's lists.
  bool custom_mode = false;             // "CustomMode" is 1 and boot services still run.
};

enum class KeyWriteAction : uint8_t {
  kWrite,   // Store the value and stamp.
  kDelete,  // Remove the variable.
  kKeep,    // Change nothing.
};

struct KeyWriteDecision {
  KeyWriteAction action;
  Buffer value;
  EFI_TIME stamp;
  bool enables_secure_boot;  // A PK enrolled in setup mode: "SecureBootEnable" becomes 1.
};

// EFI_UNSUPPORTED for a name that is no key variable. EFI_SECURITY_VIOLATION for a write without a time-based header,
// a header that is malformed or fails (its stamp, its PKCS#7 signature, its signer), and for a plain delete;
// EFI_INVALID_PARAMETER for other attributes and for lists that the variable may not hold; EFI_NOT_FOUND for deleting
// what is not there.
Result<KeyWriteDecision> DecideKeyWrite(const KeyWriteRequest& request, const KeyWriteContext& context,
                                        const crypto::CryptoService& crypto);

}  // namespace lumvo::firmware_core::security
