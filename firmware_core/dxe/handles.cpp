// The records of the handle database.
#include "firmware_core/dxe/handles.h"

#include "firmware_core/dxe/directory.h"
#include "firmware_core/dxe/pool.h"
#include "firmware_core/dxe/priority.h"

namespace lumvo::firmware_core::dxe {
namespace {

// Short, since the shell shows handles and takes them in its arguments.
constexpr uint64_t kFirstHandleNumber = 0x1000'0000;

constinit Directory<HandleRecord, kFirstHandleNumber> directory;
constinit List<HandleRecord> handles;
constinit List<InterfaceRecord> interfaces;
constinit uint64_t last_serial = 0;

}  // namespace

InterfaceRecord::~InterfaceRecord() {
  for (OpenRecord& open : opens) RemoveOpen(open);
}

// Open records bypass the services table: most stay for good, and are not their opener's to account for.
Result<void> InterfaceRecord::AddOpen(EFI_HANDLE agent, EFI_HANDLE controller, uint32_t attributes) {
  void* memory = nullptr;
  TRY(AllocatePool(EfiBootServicesData, sizeof(OpenRecord), &memory));
  opens.PushBack(*new (memory) OpenRecord{{}, {agent, controller, attributes, 1}});
  return {};
}

void InterfaceRecord::RemoveOpen(OpenRecord& open) {
  open.~OpenRecord();
  Ignore(FreePool(&open));
}

OpenRecord* InterfaceRecord::FindOpen(uint32_t attributes) const {
  return opens.FindIf([attributes](const OpenRecord& open) { return open.Is(attributes); });
}

InterfaceRecord* HandleRecord::Find(const EFI_GUID& protocol) const {
  return interfaces.FindIf([&](const InterfaceRecord& record) { return record.protocol == protocol; });
}

const List<HandleRecord>& AllHandleRecords() { return handles; }
const List<InterfaceRecord>& AllInterfaces() { return interfaces; }

HandleRecord* FindHandle(EFI_HANDLE handle) { return directory.Find(handle); }

InterfaceRecord* FindInterface(EFI_HANDLE handle, const EFI_GUID& protocol) {
  const HandleRecord* record = FindHandle(handle);
  return record == nullptr ? nullptr : record->Find(protocol);
}

Result<InterfaceRecord*> AddInterface(HandleRecord* handle, const EFI_GUID& protocol, const void* interface) {
  Box<InterfaceRecord> record = TRY(MakeBox<InterfaceRecord>());
  if (handle == nullptr) {
    handle = TRY(MakeBox<HandleRecord>()).Release();
    directory.Add(*handle);
    handles.PushBack(*handle);
  }
  record->protocol = protocol;
  record->handle = handle;
  handle->interfaces.PushFront(*record);
  ReplaceInterface(*record, interface);
  return record.Release();
}

void ReplaceInterface(InterfaceRecord& record, const void* interface) {
  record.interface = const_cast<void*>(interface);
  record.serial = ++last_serial;
  interfaces.PushBack(record);
}

void RemoveInterface(InterfaceRecord& record) {
  HandleRecord& handle = *record.handle;
  Box<InterfaceRecord>::Adopt(&record).Reset();
  if (!handle.interfaces.empty()) return;
  directory.Remove(handle);
  Box<HandleRecord>::Adopt(&handle).Reset();
}

bool IsHandle(EFI_HANDLE handle) {
  const Lock lock;
  return FindHandle(handle) != nullptr;
}

void* InterfaceOn(EFI_HANDLE handle, const EFI_GUID& protocol) {
  const Lock lock;
  const InterfaceRecord* record = FindInterface(handle, protocol);
  return record == nullptr ? nullptr : record->interface;
}

}  // namespace lumvo::firmware_core::dxe
