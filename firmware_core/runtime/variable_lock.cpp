// The table lies in the image's own data, so it is there at run time and moves with the image.
#include "firmware_core/runtime/variable_lock.h"

#include "base/services/adapter.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "firmware_core/runtime/phase.h"
#include "uefi/lumvo/variable_lock.h"

namespace lumvo::firmware_core::runtime {
namespace {

constinit VariableLocks* offered = nullptr;

VariableKey KeyOf(const CHAR16* name, const EFI_GUID& vendor) {
  return {TerminatedText(name).BytesWithTerminator(), vendor};
}

EFI_STATUS RequestToLock(const ReadOnlyVariableRequestProtocol* /*self*/, const CHAR16* name, const EFI_GUID* vendor) {
  if (name == nullptr || name[0] == u'\0' || vendor == nullptr) return EFI_INVALID_PARAMETER;
  const Exclusion exclusion;
  return offered->Add(KeyOf(name, *vendor)).Status();
}

void CloseRequests() {
  const Exclusion exclusion;
  offered->Close();
}

constexpr ReadOnlyVariableRequestProtocol kVariableLock{.RequestToLock = RequestToLock};

}  // namespace

Result<void> VariableLocks::Add(const VariableKey& key) {
  if (closed_) return EFI_ACCESS_DENIED;
  if (IsLocked(key)) return {};
  if (count_ == kCapacity || key.name.size() > sizeof(Entry::name)) return EFI_OUT_OF_RESOURCES;
  Entry& entry = entries_[count_++];
  MemoryMove(MutableBytesOf(entry.name).first(key.name.size()), key.name);
  entry.name_size = key.name.size();
  entry.vendor = key.vendor;
  return {};
}

bool VariableLocks::IsLocked(const VariableKey& key) const {
  for (const Entry& entry : std::span(entries_).first(count_)) {
    if (entry.vendor == key.vendor && std::ranges::equal(BytesOf(entry.name).first(entry.name_size), key.name)) {
      return true;
    }
  }
  return false;
}

Result<void> OfferVariableLocks(VariableLocks& locks) {
  offered = &locks;
  TRY(Event::CreateInGroup(EFI_EVENT_GROUP_READY_TO_BOOT, TPL_CALLBACK, Notify::Of<CloseRequests>())).Release();
  TRY(Event::CreateInGroup(EFI_EVENT_GROUP_EXIT_BOOT_SERVICES, TPL_CALLBACK, Notify::Of<CloseRequests>())).Release();
  TRY(InstallForGood(nullptr, {&kVariableLock}));
  return {};
}

}  // namespace lumvo::firmware_core::runtime
