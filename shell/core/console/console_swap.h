// Stands a protocol in for one of the system table's consoles, for as long as this lives.
#pragma once

#include "base/services/protocol.h"
#include "base/services/table_crc.h"

namespace lumvo::shell::core {

template <class Protocol>
class ConsoleSwap {
 public:
  // The two fields are the system table's.
  ConsoleSwap(Protocol*& console_field, EFI_HANDLE& handle_field)
      : console_field_(console_field), handle_field_(handle_field) {}
  ConsoleSwap(const ConsoleSwap&) = delete;
  ~ConsoleSwap() {
    if (installed_) Exchange();
  }

  // Installs the replacement too: on the handle, or on a new one for null.
  Result<void> Begin(Protocol* replacement, EFI_HANDLE handle = nullptr) {
    installed_ = TRY(InstalledProtocols::Install(handle, {replacement}));
    other_console_ = replacement;
    other_handle_ = installed_.Handle();
    Exchange();
    return {};
  }

 private:
  void Exchange() {
    std::swap(console_field_, other_console_);
    std::swap(handle_field_, other_handle_);
    UpdateTableCrc(SystemTable().Hdr);
  }

  Protocol*& console_field_;
  EFI_HANDLE& handle_field_;
  Protocol* other_console_ = nullptr;
  EFI_HANDLE other_handle_ = nullptr;
  InstalledProtocols installed_;
};

}  // namespace lumvo::shell::core
