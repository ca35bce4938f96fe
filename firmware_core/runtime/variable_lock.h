// Variables that drivers have made read-only until the next reset, through ReadOnlyVariableRequestProtocol. Requests
// are taken until the platform is ready to boot, so nothing that the boot starts can add to them.
#pragma once

#include "firmware_core/runtime/variable_log.h"

namespace lumvo::firmware_core::runtime {

class VariableLocks {
 public:
  static constexpr size_t kCapacity = 32;
  static constexpr size_t kLongestName = 128;  // In characters, with the terminator.

  // EFI_ACCESS_DENIED once closed; EFI_OUT_OF_RESOURCES when the table is full or the name too long for it.
  Result<void> Add(const VariableKey& key);
  bool IsLocked(const VariableKey& key) const;
  void Close() { closed_ = true; }

 private:
  struct Entry {
    CHAR16 name[kLongestName] = {};
    size_t name_size = 0;  // In bytes, with the terminator.
    EFI_GUID vendor = {};
  };

  Entry entries_[kCapacity] = {};
  size_t count_ = 0;
  bool closed_ = false;
};

// Installs the protocol; the services' requests end with the first ready-to-boot or with the boot services.
Result<void> OfferVariableLocks(VariableLocks& locks);

}  // namespace lumvo::firmware_core::runtime
