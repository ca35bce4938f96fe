// A manual address may settle only later, once no other host is found to hold it. The settings protocol tells of that
// through the events registered for the item, and ifconfig and ifconfig6 wait for it, for a while.
#pragma once

#include "base/containers/function_view.h"
#include "base/memory/pool.h"
#include "base/services/event.h"

namespace lumvo::shell::commands::network {

class AddressWait {
 public:
  static Result<AddressWait> Create();

  // Sets the item and, when the interface answers EFI_NOT_READY, waits until the item changes (EFI_SUCCESS) or for
  // what `wait` then gives, in 100 ns units (EFI_NOT_READY). What else the interface answers is returned.
  template <class Settings, class DataType>
  EFI_STATUS SetAndWait(Settings& settings, DataType type, Bytes data, FunctionView<uint64_t()> wait) {
    *taken_ = false;
    if (const EFI_STATUS status = settings.RegisterDataNotify(&settings, type, changed_.Get()); EFI_ERROR(status)) {
      return status;
    }
    EFI_STATUS status = settings.SetData(&settings, type, data.size(), data.empty() ? nullptr : data.data());
    if (status == EFI_NOT_READY) status = WaitForChange(wait());
    Ignore(settings.UnregisterDataNotify(&settings, type, changed_.Get()));
    return status;
  }

 private:
  EFI_STATUS WaitForChange(uint64_t wait) const;

  Event timer_;
  // The flag has an address of its own, which the notification keeps while this moves.
  Box<bool> taken_;
  Event changed_;
};

}  // namespace lumvo::shell::commands::network
