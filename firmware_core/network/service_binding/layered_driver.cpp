// What every network layer that stands on a service binding does alike: opening and making children of the layer
// below, its own children's handles, and the driver that starts and stops a service for each controller.
#include "firmware_core/network/service_binding/layered_driver.h"

#include "base/services/protocol.h"

namespace lumvo::firmware_core::network::service_binding {

LowerChildHandle& LowerChildHandle::operator=(LowerChildHandle&& other) noexcept {
  Destroy();
  binding_ = std::exchange(other.binding_, nullptr);
  controller_ = std::exchange(other.controller_, nullptr);
  handle_ = std::exchange(other.handle_, nullptr);
  opened_ = std::move(other.opened_);
  return *this;
}

// A child that was made but could not be opened is destroyed again by the destructor.
Result<void> LowerChildHandle::Create(const EFI_GUID& binding, const EFI_GUID& protocol, EFI_HANDLE controller,
                                      EFI_HANDLE agent) {
  Destroy();
  auto* service = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(TRY(ProtocolOn(controller, binding)));
  EFI_HANDLE handle = nullptr;
  TRY(service->CreateChild(service, &handle));
  binding_ = &binding;
  controller_ = controller;
  handle_ = handle;
  return opened_.Open(protocol, handle_, agent, controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
}

void LowerChildHandle::Destroy() {
  opened_.Close();
  const EFI_HANDLE handle = std::exchange(handle_, nullptr);
  if (handle == nullptr) return;
  if (const auto binding = ProtocolOn(controller_, *binding_)) {
    auto* service = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(*binding);
    Ignore(service->DestroyChild(service, handle));
  }
}

Result<void> UpperChildRecord::Install(EFI_HANDLE& handle, ProtocolInterface interface, const EFI_GUID& lower_protocol,
                                       EFI_HANDLE lower, EFI_HANDLE agent) {
  InstalledProtocols installed = TRY(InstalledProtocols::Install(handle, {interface}));
  TRY(record_.Open(lower_protocol, lower, agent, installed.Handle(), EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));
  installed_ = std::move(installed);
  handle = installed_.Handle();
  return {};
}

Result<void> UpperChildRecord::Uninstall(const EFI_GUID& lower_protocol, EFI_HANDLE lower, EFI_HANDLE agent) {
  const EFI_HANDLE handle = installed_.Handle();
  record_.Close();
  const Result<void> outcome = installed_.Uninstall();
  if (!outcome) TRY(record_.Open(lower_protocol, lower, agent, handle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));
  return outcome;
}

Result<void> LayeredServiceFrame::Start() {
  TRY(base_.Create(protocols_.lower_binding, protocols_.lower, controller_, agent_));
  binding_ =
      TRY(InstalledProtocols::Install(controller_, {ProtocolInterface(protocols_.own_binding, binding_interface_)}));
  return {};
}

Result<void> LayeredServiceFrame::StopFrame() {
  TRY(binding_.Uninstall());
  base_.Destroy();
  return {};
}

LayeredServiceFrame* LayeredDriver::Find(EFI_HANDLE handle) const {
  return services_.FindIf([&](const LayeredServiceFrame& service) { return service.Controller() == handle; });
}

LayeredServiceFrame* LayeredDriver::FindHolder(EFI_HANDLE handle) const {
  if (LayeredServiceFrame* service = Find(handle)) return service;
  return services_.FindIf([&](const LayeredServiceFrame& service) { return service.Holds(handle); });
}

Result<void> LayeredDriver::Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) {
  if (Find(controller) != nullptr || HasProtocol(controller, layer_.own_binding)) return EFI_ALREADY_STARTED;
  if (layer_.gives_way_to != nullptr && HasProtocol(controller, *layer_.gives_way_to)) return EFI_UNSUPPORTED;
  return HasProtocol(controller, layer_.lower_binding) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

Result<void> LayeredDriver::Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) {
  TRY(Supported(controller, remaining_path));
  Box<LayeredServiceFrame> service = TRY(layer_.make_service(controller, Handle()));
  services_.PushBack(*service);
  TRY(service->Start());
  Ignore(service.Release());
  return {};
}

Result<void> LayeredDriver::Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
  LayeredServiceFrame* service = FindHolder(controller);
  if (service == nullptr) return EFI_DEVICE_ERROR;
  Result<void> outcome;
  for (const EFI_HANDLE child : children) {
    if (!service->DestroyChild(child)) outcome = EFI_DEVICE_ERROR;
  }
  if (!children.empty()) return outcome;
  TRY(service->Stop());
  Box<LayeredServiceFrame>::Adopt(service).Reset();
  return {};
}

const CHAR16* LayeredDriver::ControllerName(EFI_HANDLE controller, EFI_HANDLE /*child*/) {
  return Find(controller) != nullptr ? layer_.service_name : nullptr;
}

}  // namespace lumvo::firmware_core::network::service_binding
