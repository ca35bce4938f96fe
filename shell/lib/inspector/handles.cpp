// Keeps the handle numbers.
#include "shell/lib/inspector/handles.h"

#include "base/services/protocol.h"

namespace lumvo::shell::inline lib {
namespace {

// A handle's number is its place here plus one. One that is found to be gone leaves a null.
constinit HandleList numbered;

// Without memory for the answer, a handle is taken to be there still.
bool Exists(EFI_HANDLE handle) {
  const EFI_STATUS status = ProtocolsOn(handle).Status();
  return status == EFI_SUCCESS || status == EFI_OUT_OF_RESOURCES;
}

Result<void> AppendNew(HandleList& list, const HandleList& handles) {
  for (const EFI_HANDLE handle : handles) {
    if (!list.Contains(handle)) TRY(list.Append(handle));
  }
  return {};
}

Result<void> NumberNewHandles() { return AppendNew(numbered, TRY(ListAllHandles())); }

void BuildHandleIndex() {
  if (numbered.empty()) Ignore(NumberNewHandles());
}

}  // namespace

size_t HandleToIndex(EFI_HANDLE handle) {
  if (handle == nullptr) return 0;
  BuildHandleIndex();
  const size_t index = static_cast<size_t>(std::ranges::find(numbered, handle) - numbered.begin()) + 1;
  if (index <= numbered.size()) return IndexToHandle(index) == nullptr ? 0 : index;
  return Exists(handle) && numbered.Append(handle) ? index : 0;
}

EFI_HANDLE IndexToHandle(uint64_t index) {
  BuildHandleIndex();
  if (index == 0 || index > numbered.size()) return nullptr;
  EFI_HANDLE& handle = numbered[index - 1];
  if (handle != nullptr && !Exists(handle)) handle = nullptr;
  return handle;
}

Result<HandleList> ListNumberedHandles() {
  TRY(NumberNewHandles());
  HandleList handles;
  for (size_t index = 1; index <= numbered.size(); ++index) {
    if (const EFI_HANDLE handle = IndexToHandle(index)) TRY(handles.Append(handle));
  }
  return handles;
}

void FreeHandleIndex() { numbered = {}; }

Result<HandleList> ListHandlesByProtocol(const EFI_GUID* protocol) {
  return protocol == nullptr ? ListAllHandles() : HandlesWith(*protocol);
}

Result<HandleList> ListHandlesForProtocols(std::span<const EFI_GUID> protocols) {
  HandleList handles;
  for (const EFI_GUID& protocol : protocols) TRY(AppendNew(handles, TRY(HandlesWith(protocol))));
  return handles;
}

bool HasAnyProtocol(EFI_HANDLE handle, std::span<const EFI_GUID> protocols) {
  return std::ranges::any_of(protocols, [handle](const EFI_GUID& protocol) { return HasProtocol(handle, protocol); });
}

}  // namespace lumvo::shell::inline lib
