// The services that search the handle database, and that tell of new interfaces.
#include "firmware_core/dxe/locate.h"

#include "firmware_core/dxe/events.h"
#include "firmware_core/dxe/handles.h"
#include "firmware_core/dxe/priority.h"
#include "uefi/protocol/device_path.h"

namespace lumvo::firmware_core::dxe {
namespace {

// Its address is the caller's search key.
struct Registration : ListNode<> {
  EFI_GUID protocol{};
  EFI_EVENT event = nullptr;
  uint64_t last_reported = 0;  // The serial of an interface; so those from before the registration are reported too.
};

constinit List<Registration> registrations;

Registration* FindRegistration(const void* key) {
  return registrations.FindIf([key](const Registration& registration) { return &registration == key; });
}

const InterfaceRecord* FirstInterfaceAfter(uint64_t serial, const EFI_GUID& protocol) {
  return AllInterfaces().FindIf(
      [&](const InterfaceRecord& record) { return record.protocol == protocol && record.serial > serial; });
}

const InterfaceRecord* NextUnreported(const Registration* registration) {
  return registration == nullptr ? nullptr : FirstInterfaceAfter(registration->last_reported, registration->protocol);
}

// Counts the handles that a search finds, and stores as many as fit.
size_t Search(EFI_LOCATE_SEARCH_TYPE search, const EFI_GUID* protocol, void* key, std::span<EFI_HANDLE> room) {
  size_t count = 0;
  const auto found = [&](const HandleRecord& handle) {
    if (count < room.size()) room[count] = handle.id;
    ++count;
  };
  if (search == AllHandles) {
    for (const HandleRecord& handle : AllHandleRecords()) found(handle);
  } else if (search == ByProtocol) {
    for (const InterfaceRecord& record : AllInterfaces()) {
      if (record.protocol == *protocol) found(*record.handle);
    }
  } else if (Registration* registration = FindRegistration(key); const auto* record = NextUnreported(registration)) {
    found(*record->handle);
    if (!room.empty()) registration->last_reported = record->serial;
  }
  return count;
}

Result<size_t> CountMatches(EFI_LOCATE_SEARCH_TYPE search, const EFI_GUID* protocol, void* key) {
  const bool valid = search == AllHandles || (search == ByProtocol && protocol != nullptr) ||
                     (search == ByRegisterNotify && key != nullptr);
  if (!valid) return EFI_INVALID_PARAMETER;
  const size_t count = Search(search, protocol, key, {});
  if (count == 0) return EFI_NOT_FOUND;
  return count;
}

// Where a path goes on after the first instance of another, if it begins with that. Both are the caller's word, so
// neither is read beyond its first difference.
const EFI_DEVICE_PATH_PROTOCOL* RestAfter(const EFI_DEVICE_PATH_PROTOCOL* prefix,
                                          const EFI_DEVICE_PATH_PROTOCOL* path) {
  while (prefix->Type != END_DEVICE_PATH_TYPE) {
    const size_t length = prefix->Length;
    if (length < sizeof(*prefix) || !BytesEqual(BytesAt(prefix, length), BytesAt(path, path->Length))) return nullptr;
    prefix = PointerAt<EFI_DEVICE_PATH_PROTOCOL>(AddressOf(prefix) + length);
    path = PointerAt<EFI_DEVICE_PATH_PROTOCOL>(AddressOf(path) + length);
  }
  return path;
}

}  // namespace

EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE search, const EFI_GUID* protocol, void* key, size_t* size,
                        EFI_HANDLE* buffer) {
  if (size == nullptr) return EFI_INVALID_PARAMETER;
  const Lock lock;
  const size_t count = TRY(CountMatches(search, protocol, key));
  if (std::exchange(*size, count * sizeof(EFI_HANDLE)) / sizeof(EFI_HANDLE) < count) return EFI_BUFFER_TOO_SMALL;
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  Search(search, protocol, key, {buffer, count});
  return EFI_SUCCESS;
}

EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE search, const EFI_GUID* protocol, void* key, size_t* count,
                              EFI_HANDLE** buffer) {
  if (count == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
  *count = 0;
  *buffer = nullptr;
  const Lock lock;
  auto handles = TRY(Vector<EFI_HANDLE>::OfSize(TRY(CountMatches(search, protocol, key))));
  *count = Search(search, protocol, key, handles);
  *buffer = handles.Release();
  return EFI_SUCCESS;
}

EFI_STATUS LocateProtocol(const EFI_GUID* protocol, void* key, void** interface) {
  if (protocol == nullptr || interface == nullptr) return EFI_INVALID_PARAMETER;
  *interface = nullptr;
  const Lock lock;
  Registration* registration = key == nullptr ? nullptr : FindRegistration(key);
  const InterfaceRecord* record = key == nullptr ? FirstInterfaceAfter(0, *protocol) : NextUnreported(registration);
  if (record == nullptr) return EFI_NOT_FOUND;
  if (registration != nullptr) registration->last_reported = record->serial;
  *interface = record->interface;
  return EFI_SUCCESS;
}

EFI_STATUS LocateDevicePath(const EFI_GUID* protocol, const EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device) {
  if (protocol == nullptr || path == nullptr || *path == nullptr) return EFI_INVALID_PARAMETER;
  const Lock lock;
  EFI_HANDLE best = nullptr;
  const EFI_DEVICE_PATH_PROTOCOL* best_rest = nullptr;
  for (const InterfaceRecord& record : AllInterfaces()) {
    if (record.protocol != *protocol) continue;
    const InterfaceRecord* own_path = record.handle->Find(EFI_DEVICE_PATH_PROTOCOL::kGuid);
    if (own_path == nullptr || own_path->interface == nullptr) continue;
    const auto* rest = RestAfter(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(own_path->interface), *path);
    if (AddressOf(rest) <= AddressOf(best_rest)) continue;
    best = record.handle->id;
    best_rest = rest;
  }
  if (best == nullptr) return EFI_NOT_FOUND;
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  *device = best;
  *path = best_rest;
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocols, size_t* count) {
  const Lock lock;
  const HandleRecord* record = FindHandle(handle);
  if (record == nullptr || protocols == nullptr || count == nullptr) return EFI_INVALID_PARAMETER;
  Vector<EFI_GUID*> found;
  for (InterfaceRecord& interface : record->interfaces) TRY(found.Append(&interface.protocol));
  *count = found.size();
  *protocols = found.Release();
  return EFI_SUCCESS;
}

EFI_STATUS RegisterProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event, void** key) {
  if (protocol == nullptr || key == nullptr || !IsEvent(event)) return EFI_INVALID_PARAMETER;
  Box<Registration> registration = TRY(MakeBox<Registration>());
  registration->protocol = *protocol;
  registration->event = event;
  const Lock lock;
  registrations.PushBack(*registration);
  *key = registration.Release();
  return EFI_SUCCESS;
}

void SignalProtocolNotifies(const EFI_GUID& protocol) {
  const Lock lock;
  for (const Registration& registration : registrations) {
    if (registration.protocol == protocol) Ignore(SignalEvent(registration.event));
  }
}

void ForgetProtocolNotifies(EFI_EVENT event) {
  for (Registration& registration : registrations) {
    if (registration.event == event) Box<Registration>::Adopt(&registration).Reset();
  }
}

}  // namespace lumvo::firmware_core::dxe
