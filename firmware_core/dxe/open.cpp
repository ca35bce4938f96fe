// The services that record who uses which interface.
#include "firmware_core/dxe/open.h"

#include "base/image/image.h"
#include "firmware_core/dxe/controllers.h"
#include "firmware_core/dxe/handles.h"
#include "firmware_core/dxe/priority.h"

namespace lumvo::firmware_core::dxe {
namespace {

constexpr uint32_t kSoleUse = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;

struct Request {
  bool IsValid() const {
    if (FindHandle(handle) == nullptr) return false;
    switch (attributes) {
      case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
      case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
      case EFI_OPEN_PROTOCOL_TEST_PROTOCOL: return true;
      case EFI_OPEN_PROTOCOL_EXCLUSIVE: return IsHandle(agent);
      case EFI_OPEN_PROTOCOL_BY_DRIVER:
      case kSoleUse: return IsHandle(agent) && IsHandle(controller);
      case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
        return IsHandle(agent) && IsHandle(controller) && controller != handle;
      default: return false;
    }
  }

  bool IsRepeatOf(const OpenRecord& open) const {
    return open.AgentHandle == agent && open.ControllerHandle == controller && open.Attributes == attributes;
  }

  EFI_HANDLE handle;
  const EFI_GUID& protocol;
  EFI_HANDLE agent;
  EFI_HANDLE controller;
  uint32_t attributes;
};

EFI_STATUS Record(InterfaceRecord& record, const Request& request) {
  if (OpenRecord* same = record.opens.FindIf([&](const OpenRecord& open) { return request.IsRepeatOf(open); })) {
    if (same->Is(EFI_OPEN_PROTOCOL_BY_DRIVER)) return EFI_ALREADY_STARTED;
    if (same->Is(EFI_OPEN_PROTOCOL_EXCLUSIVE)) return EFI_ACCESS_DENIED;
    ++same->OpenCount;
    return EFI_SUCCESS;
  }
  if ((request.attributes & kSoleUse) != 0 && record.FindOpen(kSoleUse) != nullptr) return EFI_ACCESS_DENIED;
  if (request.agent == nullptr) return EFI_SUCCESS;
  return record.AddOpen(request.agent, request.controller, request.attributes).Status();
}

EFI_STATUS Open(const Request& request, void*& interface) {
  const Lock lock;
  if (!request.IsValid()) return EFI_INVALID_PARAMETER;
  InterfaceRecord* record = FindInterface(request.handle, request.protocol);
  if (record == nullptr) {
    interface = nullptr;
    return EFI_UNSUPPORTED;
  }
  const EFI_STATUS status = Record(*record, request);
  if (status == EFI_SUCCESS || status == EFI_ALREADY_STARTED) interface = record->interface;
  return status;
}

// The agent of the first open with one of the attributes, or null.
EFI_HANDLE AgentOf(EFI_HANDLE handle, const EFI_GUID& protocol, uint32_t attributes) {
  const Lock lock;
  const InterfaceRecord* record = FindInterface(handle, protocol);
  const OpenRecord* open = record == nullptr ? nullptr : record->FindOpen(attributes);
  return open == nullptr ? nullptr : open->AgentHandle;
}

}  // namespace

EFI_STATUS HandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface) {
  return OpenProtocol(handle, protocol, interface, ImageHandle(), nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS OpenProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface, EFI_HANDLE agent,
                        EFI_HANDLE controller, uint32_t attributes) {
  void* unwanted = nullptr;
  if (attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) interface = &unwanted;
  if (protocol == nullptr || interface == nullptr) return EFI_INVALID_PARAMETER;
  const Request request{handle, *protocol, agent, controller, attributes};
  const EFI_STATUS status = Open(request, *interface);
  // An exclusive open displaces a driver, but not another exclusive user.
  const bool may_displace = status == EFI_ACCESS_DENIED && (attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0 &&
                            AgentOf(handle, *protocol, EFI_OPEN_PROTOCOL_EXCLUSIVE) == nullptr;
  return may_displace && DisconnectDriverOf(handle, *protocol) ? Open(request, *interface) : status;
}

EFI_STATUS CloseProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller) {
  const Lock lock;
  if (protocol == nullptr || !IsHandle(handle)) return EFI_INVALID_PARAMETER;
  size_t closed = 0;
  if (const InterfaceRecord* record = FindInterface(handle, *protocol)) {
    for (OpenRecord& open : record->opens) {
      if (open.AgentHandle != agent || open.ControllerHandle != controller) continue;
      InterfaceRecord::RemoveOpen(open);
      ++closed;
    }
  }
  // Checked last, so that a bus driver can still close the open of a child that it has just destroyed.
  if (closed > 0) return EFI_SUCCESS;
  return IsHandle(agent) && (controller == nullptr || IsHandle(controller)) ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}

EFI_STATUS OpenProtocolInformation(EFI_HANDLE handle, const EFI_GUID* protocol,
                                   EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries, size_t* count) {
  if (protocol == nullptr || entries == nullptr || count == nullptr) return EFI_INVALID_PARAMETER;
  *entries = nullptr;
  *count = 0;
  const Lock lock;
  const InterfaceRecord* record = FindInterface(handle, *protocol);
  if (record == nullptr) return EFI_NOT_FOUND;
  Vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> found;
  TRY(found.Reserve(1));  // The caller frees a buffer even when it is empty.
  for (const OpenRecord& open : record->opens) TRY(found.Append(open));
  *count = found.size();
  *entries = found.Release();
  return EFI_SUCCESS;
}

bool DisconnectDriverOf(EFI_HANDLE handle, const EFI_GUID& protocol) {
  const EFI_HANDLE driver = AgentOf(handle, protocol, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (driver != nullptr) Ignore(DisconnectController(handle, driver, nullptr));
  return driver != nullptr;
}

void CloseAllOpensOf(EFI_HANDLE agent) {
  const Lock lock;
  for (const InterfaceRecord& record : AllInterfaces()) {
    for (OpenRecord& open : record.opens) {
      if (open.AgentHandle == agent) InterfaceRecord::RemoveOpen(open);
    }
  }
}

}  // namespace lumvo::firmware_core::dxe
