// The services that put interfaces on handles and take them off.
#include "firmware_core/dxe/install.h"

#include <cstdarg>

#include "firmware_core/dxe/controllers.h"
#include "firmware_core/dxe/handles.h"
#include "firmware_core/dxe/locate.h"
#include "firmware_core/dxe/open.h"
#include "firmware_core/dxe/priority.h"
#include "uefi/protocol/device_path.h"

namespace lumvo::firmware_core::dxe {
namespace {

struct Pair {
  const EFI_GUID* protocol;
  const void* interface;
};

// The pairs of a variable argument list, which can be walked more than once.
class Pairs {
 public:
  explicit Pairs(va_list& arguments) : arguments_(arguments) {}

  // Visits at most `limit` pairs and stops at a failure.
  Result<void> ForEach(auto visit, size_t limit = SIZE_MAX) const {
    va_list rest;
    va_copy(rest, arguments_);
    Result<void> outcome;
    for (; outcome && limit > 0; --limit) {
      const auto* protocol = va_arg(rest, const EFI_GUID*);
      if (protocol == nullptr) break;
      outcome = visit(Pair{protocol, va_arg(rest, const void*)});
    }
    va_end(rest);
    return outcome;
  }

 private:
  va_list& arguments_;
};

Result<InterfaceRecord*> FindInstalled(EFI_HANDLE handle, Pair pair) {
  if (pair.protocol == nullptr || FindHandle(handle) == nullptr) return EFI_INVALID_PARAMETER;
  InterfaceRecord* record = FindInterface(handle, *pair.protocol);
  if (record == nullptr || record->interface != pair.interface) return EFI_NOT_FOUND;
  return record;
}

Result<void> CheckInstalled(EFI_HANDLE handle, Pair pair) {
  const Lock lock;
  return FindInstalled(handle, pair).Status();
}

// Drops the opens that bind nobody, and changes the record, unless somebody still holds it.
Result<void> ChangeIfUnused(EFI_HANDLE handle, Pair pair, auto change) {
  const Lock lock;
  InterfaceRecord& record = *TRY(FindInstalled(handle, pair));
  constexpr uint32_t kHolding =
      EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER | EFI_OPEN_PROTOCOL_EXCLUSIVE;
  if (record.FindOpen(kHolding) != nullptr) return EFI_ACCESS_DENIED;
  for (OpenRecord& open : record.opens) InterfaceRecord::RemoveOpen(open);
  change(record);
  return {};
}

// Has the interface's driver let go of it first; if that does not free it, all is as it was.
Result<void> Withdraw(EFI_HANDLE handle, Pair pair, auto change) {
  TRY(CheckInstalled(handle, pair));
  const bool disconnected = DisconnectDriverOf(handle, *pair.protocol);
  const Result<void> outcome = ChangeIfUnused(handle, pair, change);
  if (!outcome && disconnected) Ignore(ConnectController(handle, nullptr, nullptr, true));
  return outcome;
}

Result<void> RefuseKnownPath(Pair pair) {
  if (*pair.protocol != EFI_DEVICE_PATH_PROTOCOL::kGuid || pair.interface == nullptr) return {};
  const auto* rest = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(pair.interface);
  EFI_HANDLE owner = nullptr;
  const bool known =
      LocateDevicePath(pair.protocol, &rest, &owner) == EFI_SUCCESS && rest->Type == END_DEVICE_PATH_TYPE;
  return known ? EFI_ALREADY_STARTED : EFI_SUCCESS;
}

Result<void> InstallAll(EFI_HANDLE& handle, const Pairs& pairs) {
  const Lock lock;  // Nobody is notified before all are there.
  TRY(pairs.ForEach(RefuseKnownPath));
  EFI_HANDLE target = handle;
  size_t installed = 0;
  const Result<void> outcome = pairs.ForEach([&](Pair pair) -> Result<void> {
    TRY(InstallProtocolInterface(&target, pair.protocol, EFI_NATIVE_INTERFACE, pair.interface));
    ++installed;
    return {};
  });
  if (outcome) {
    handle = target;
  } else {
    Ignore(pairs.ForEach([&](Pair pair) { return ChangeIfUnused(target, pair, RemoveInterface); }, installed));
  }
  return outcome;
}

Result<void> UninstallAll(EFI_HANDLE handle, const Pairs& pairs) {
  TRY(pairs.ForEach([&](Pair pair) { return CheckInstalled(handle, pair); }));
  size_t removed = 0;
  const Result<void> outcome = pairs.ForEach([&](Pair pair) -> Result<void> {
    TRY(Withdraw(handle, pair, RemoveInterface));
    ++removed;
    return {};
  });
  if (!outcome && removed > 0) {
    Ignore(pairs.ForEach(
        [&](Pair pair) {
          return InstallProtocolInterface(&handle, pair.protocol, EFI_NATIVE_INTERFACE, pair.interface);
        },
        removed));
  }
  return outcome;
}

}  // namespace

EFI_STATUS InstallProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol, EFI_INTERFACE_TYPE type,
                                    const void* interface) {
  if (handle == nullptr || protocol == nullptr || type != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  const Lock lock;
  HandleRecord* existing = FindHandle(*handle);
  if (*handle != nullptr && (existing == nullptr || existing->Find(*protocol) != nullptr)) return EFI_INVALID_PARAMETER;
  *handle = TRY(AddInterface(existing, *protocol, interface))->handle->id;
  SignalProtocolNotifies(*protocol);
  return EFI_SUCCESS;
}

EFI_STATUS ReinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol, const void* old_interface,
                                      const void* new_interface) {
  TRY(Withdraw(handle, {protocol, old_interface},
               [&](InterfaceRecord& record) { ReplaceInterface(record, new_interface); }));
  Ignore(ConnectController(handle, nullptr, nullptr, true));
  SignalProtocolNotifies(*protocol);
  return EFI_SUCCESS;
}

EFI_STATUS UninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol, const void* interface) {
  return Withdraw(handle, {protocol, interface}, RemoveInterface).Status();
}

EFI_STATUS InstallMultipleProtocolInterfaces(EFI_HANDLE* handle, ...) {
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  va_list arguments;
  va_start(arguments, handle);
  const Result<void> outcome = InstallAll(*handle, Pairs(arguments));
  va_end(arguments);
  return outcome.Status();
}

EFI_STATUS UninstallMultipleProtocolInterfaces(EFI_HANDLE handle, ...) {
  va_list arguments;
  va_start(arguments, handle);
  const Result<void> outcome = UninstallAll(handle, Pairs(arguments));
  va_end(arguments);
  return outcome ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

}  // namespace lumvo::firmware_core::dxe
