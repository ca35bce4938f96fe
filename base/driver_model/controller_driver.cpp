// The driver of the driver model, as one copy for every kind of device.
#include "base/driver_model/controller_driver.h"

namespace lumvo::inline base {

ListNode<>* ControllerDriver::Find(EFI_HANDLE controller) const {
  return devices_.FindIf([&](const ListNode<>& device) { return kind_.handle(device) == controller; });
}

// The protocol is opened as Start will open it, and closed again.
Result<void> ControllerDriver::Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) {
  if (Find(controller) != nullptr) return kind_.is_bus ? EFI_SUCCESS : EFI_ALREADY_STARTED;
  if (!kind_.accepts(controller, TRY(ProtocolOn(controller, kind_.held_protocol)))) return EFI_UNSUPPORTED;
  void* interface = nullptr;
  TRY(BootServices().OpenProtocol(controller, &kind_.held_protocol, &interface, Handle(), controller,
                                  EFI_OPEN_PROTOCOL_BY_DRIVER));
  Ignore(BootServices().CloseProtocol(controller, &kind_.held_protocol, Handle(), controller));
  return {};
}

Result<void> ControllerDriver::Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) {
  const auto remaining = remaining_path == nullptr ? DevicePathView() : TRY(DevicePathView::From(remaining_path));
  if (ListNode<>* device = Find(controller))
    return kind_.is_bus ? kind_.start(*device, remaining) : EFI_ALREADY_STARTED;
  ListNode<>* device = TRY(kind_.make(controller, Handle()));
  // Listed first, because what it installs may get the controller connected again before Start returns.
  devices_.PushBack(*device);
  if (const Result<void> started = kind_.start(*device, remaining); !started) {
    kind_.destroy(*device);
    return started;
  }
  return {};
}

Result<void> ControllerDriver::Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
  ListNode<>* device = Find(controller);
  if (device == nullptr) return EFI_DEVICE_ERROR;
  if (children.empty()) {
    TRY(kind_.stop(*device));
    kind_.destroy(*device);
  }
  Result<void> outcome;
  for (const EFI_HANDLE child : children) {
    if (!kind_.stop_child(*device, child)) outcome = EFI_DEVICE_ERROR;
  }
  return outcome;
}

const CHAR16* ControllerDriver::ControllerName(EFI_HANDLE controller, EFI_HANDLE child) {
  ListNode<>* device = Find(controller);
  return device == nullptr || (child != nullptr && !kind_.is_bus) ? nullptr : kind_.name(*device, child);
}

Result<void> ChildRecord::Install(const EFI_GUID& bus_protocol, EFI_HANDLE bus, EFI_HANDLE agent,
                                  std::initializer_list<ProtocolInterface> interfaces) {
  InstalledProtocols installed = TRY(InstalledProtocols::Install(nullptr, interfaces));
  TRY(record_.Open(bus_protocol, bus, agent, installed.Handle(), EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));
  installed_ = std::move(installed);
  return {};
}

Result<void> ChildRecord::Uninstall(const EFI_GUID& bus_protocol, EFI_HANDLE bus, EFI_HANDLE agent) {
  record_.Close();
  const Result<void> outcome = installed_.Uninstall();
  if (!outcome) TRY(record_.Open(bus_protocol, bus, agent, Get(), EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));
  return outcome;
}

}  // namespace lumvo::inline base
