// The records of the handle database. Whoever touches them holds a Lock, and looks them up again after calling a
// driver.
#pragma once

#include "base/containers/list.h"
#include "base/containers/vector.h"
#include "uefi/boot_services.h"

namespace lumvo::firmware_core::dxe {

struct OnHandle;
struct HandleRecord;

struct OpenRecord : ListNode<>, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY {
  bool Is(uint32_t attribute) const { return (Attributes & attribute) != 0; }
};

struct InterfaceRecord : ListNode<>, ListNode<OnHandle> {
  ~InterfaceRecord();

  Result<void> AddOpen(EFI_HANDLE agent, EFI_HANDLE controller, uint32_t attributes);
  static void RemoveOpen(OpenRecord& open);

  // The first open that has one of these attributes, or null.
  OpenRecord* FindOpen(uint32_t attributes) const;

  EFI_GUID protocol{};
  void* interface = nullptr;
  HandleRecord* handle = nullptr;
  uint64_t serial = 0;  // Grows with each install and reinstall.
  List<OpenRecord> opens;
};

struct HandleRecord : ListNode<> {
  InterfaceRecord* Find(const EFI_GUID& protocol) const;

  EFI_HANDLE id = nullptr;
  HandleRecord* next_in_bucket = nullptr;
  List<InterfaceRecord, OnHandle> interfaces;  // Newest first.
};

// Both oldest first.
const List<HandleRecord>& AllHandleRecords();
const List<InterfaceRecord>& AllInterfaces();

// Null when there is none.
HandleRecord* FindHandle(EFI_HANDLE handle);
InterfaceRecord* FindInterface(EFI_HANDLE handle, const EFI_GUID& protocol);

// A null handle is made. A handle goes with its last interface.
Result<InterfaceRecord*> AddInterface(HandleRecord* handle, const EFI_GUID& protocol, const void* interface);
void ReplaceInterface(InterfaceRecord& record, const void* interface);
void RemoveInterface(InterfaceRecord& record);

// These take the lock themselves, and leave no open record.
bool IsHandle(EFI_HANDLE handle);
void* InterfaceOn(EFI_HANDLE handle, const EFI_GUID& protocol);

template <class Protocol>
Protocol* InterfaceOn(EFI_HANDLE handle) {
  return static_cast<Protocol*>(InterfaceOn(handle, Protocol::kGuid));
}

}  // namespace lumvo::firmware_core::dxe
