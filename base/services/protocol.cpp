// The handle database and the configuration table, through the system table.
#include "base/services/protocol.h"

namespace lumvo::inline base {
namespace {

Result<Vector<EFI_HANDLE>> SearchHandles(EFI_LOCATE_SEARCH_TYPE search, const EFI_GUID* protocol) {
  EFI_HANDLE* handles = nullptr;
  size_t count = 0;
  const EFI_STATUS status = BootServices().LocateHandleBuffer(search, protocol, nullptr, &count, &handles);
  if (status == EFI_NOT_FOUND) return Vector<EFI_HANDLE>();
  TRY(status);
  return Vector<EFI_HANDLE>::Adopt(handles, count);
}

}  // namespace

void* FindProtocolInterface(const EFI_GUID& protocol) {
  void* interface = nullptr;
  return EFI_ERROR(BootServices().LocateProtocol(&protocol, nullptr, &interface)) ? nullptr : interface;
}

Result<void*> ProtocolOn(EFI_HANDLE handle, const EFI_GUID& protocol) {
  void* interface = nullptr;
  TRY(BootServices().HandleProtocol(handle, &protocol, &interface));
  return interface;
}

bool HasProtocol(EFI_HANDLE handle, const EFI_GUID& protocol) {
  return !EFI_ERROR(
      BootServices().OpenProtocol(handle, &protocol, nullptr, ImageHandle(), nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
}

Result<Vector<EFI_HANDLE>> ListAllHandles() { return SearchHandles(AllHandles, nullptr); }

Result<Vector<EFI_HANDLE>> HandlesWith(const EFI_GUID& protocol) { return SearchHandles(ByProtocol, &protocol); }

Result<Vector<EFI_GUID*>> ProtocolsOn(EFI_HANDLE handle) {
  EFI_GUID** protocols = nullptr;
  size_t count = 0;
  TRY(BootServices().ProtocolsPerHandle(handle, &protocols, &count));
  return Vector<EFI_GUID*>::Adopt(protocols, count);
}

Result<Vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>> OpenersOf(EFI_HANDLE handle, const EFI_GUID& protocol) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
  size_t count = 0;
  TRY(BootServices().OpenProtocolInformation(handle, &protocol, &entries, &count));
  return Vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>::Adopt(entries, count);
}

Result<void*> FindConfigurationTable(const EFI_GUID& guid) {
  for (const auto& entry : std::span(SystemTable().ConfigurationTable, SystemTable().NumberOfTableEntries)) {
    if (entry.VendorGuid == guid) return entry.VendorTable;
  }
  return EFI_NOT_FOUND;
}

// The service stops at the first null GUID, so the unused places do no harm.
EFI_STATUS InstalledProtocols::CallWithInterfaces(auto service, auto handle) const {
  const auto& [a, b, c, d, e, f, g, h] = interfaces_;
  return service(handle, a.guid, a.interface, b.guid, b.interface, c.guid, c.interface, d.guid, d.interface, e.guid,
                 e.interface, f.guid, f.interface, g.guid, g.interface, h.guid, h.interface, nullptr);
}

InstalledProtocols& InstalledProtocols::operator=(InstalledProtocols&& other) noexcept {
  if (handle_ != nullptr) Ignore(Uninstall());
  std::ranges::copy(other.interfaces_, interfaces_);
  handle_ = other.Release();
  return *this;
}

Result<InstalledProtocols> InstalledProtocols::Install(EFI_HANDLE handle,
                                                       std::initializer_list<ProtocolInterface> interfaces) {
  InstalledProtocols installed;
  std::ranges::copy(interfaces, std::span(installed.interfaces_).first(interfaces.size()).begin());
  TRY(installed.CallWithInterfaces(BootServices().InstallMultipleProtocolInterfaces, &handle));
  installed.handle_ = handle;
  return installed;
}

Result<void> InstalledProtocols::Uninstall() {
  if (handle_ != nullptr) TRY(CallWithInterfaces(BootServices().UninstallMultipleProtocolInterfaces, handle_));
  handle_ = nullptr;
  return {};
}

Result<void> InstalledProtocols::Replace(ProtocolInterface replacement) {
  for (ProtocolInterface& old : interfaces_) {
    if (old.guid == nullptr || *old.guid != *replacement.guid) continue;
    TRY(BootServices().ReinstallProtocolInterface(handle_, old.guid, old.interface, replacement.interface));
    old = replacement;
    return {};
  }
  return EFI_NOT_FOUND;
}

Result<EFI_HANDLE> InstallForGood(EFI_HANDLE handle, std::initializer_list<ProtocolInterface> interfaces) {
  return TRY(InstalledProtocols::Install(handle, interfaces)).Release();
}

OpenedInterface& OpenedInterface::operator=(OpenedInterface&& other) noexcept {
  Close();
  opening_ = std::exchange(other.opening_, {});
  return *this;
}

Result<void> OpenedInterface::Open(const EFI_GUID& protocol, EFI_HANDLE handle, EFI_HANDLE agent, EFI_HANDLE controller,
                                   uint32_t attributes) {
  Close();
  void* interface = nullptr;
  TRY(BootServices().OpenProtocol(handle, &protocol, &interface, agent, controller, attributes));
  opening_ = {&protocol, interface, handle, agent, controller};
  return {};
}

void OpenedInterface::Close() {
  const Opening old = std::exchange(opening_, {});
  if (old.handle != nullptr) Ignore(BootServices().CloseProtocol(old.handle, old.protocol, old.agent, old.controller));
}

}  // namespace lumvo::inline base
