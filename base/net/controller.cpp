// The MAC address and VLAN of a network controller, through the protocols on it.
#include "base/net/controller.h"

#include "base/containers/scope_exit.h"
#include "base/device_path/handles.h"
#include "base/net/address.h"
#include "base/net/media.h"
#include "base/services/protocol.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::inline base {
namespace {

MacAddress CurrentAddressOf(const EFI_SIMPLE_NETWORK_MODE& mode) {
  return {mode.CurrentAddress, std::min<uint32_t>(mode.HwAddressSize, sizeof(mode.CurrentAddress.Addr))};
}

Result<MacAddress> AskManagedNetwork(EFI_HANDLE controller) {
  auto* binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
      TRY(ProtocolOn(controller, EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid)));
  EFI_HANDLE child = nullptr;
  TRY(binding->CreateChild(binding, &child));
  const ScopeExit destroy([&] { Ignore(binding->DestroyChild(binding, child)); });
  auto* network = TRY(ProtocolOn<EFI_MANAGED_NETWORK_PROTOCOL>(child));
  EFI_SIMPLE_NETWORK_MODE mode{};
  // An unconfigured child still knows the interface.
  if (const EFI_STATUS status = network->GetModeData(network, nullptr, &mode); status != EFI_NOT_STARTED) TRY(status);
  return CurrentAddressOf(mode);
}

}  // namespace

Result<MacAddress> GetMacAddressOfController(EFI_HANDLE controller) {
  if (const auto found = FindSimpleNetworkHandle(controller)) return CurrentAddressOf(*found->network.Mode);
  return AskManagedNetwork(controller);
}

uint16_t GetVlanIdOfController(EFI_HANDLE controller) {
  const auto path = DevicePathOfHandle(controller);
  if (!path) return 0;
  for (const DevicePathNode node : *path) {
    if (const auto* vlan = node.As<VLAN_DEVICE_PATH>()) return vlan->VlanId;
  }
  return 0;
}

Result<String> FormatMacText(EFI_HANDLE controller) {
  const MacAddress mac = TRY(GetMacAddressOfController(controller));
  return FormatMacText(mac.View(), GetVlanIdOfController(controller));
}

namespace {

Result<EFI_SERVICE_BINDING_PROTOCOL*> BindingOn(EFI_HANDLE controller, const EFI_GUID& binding) {
  if (controller == nullptr) return EFI_INVALID_PARAMETER;
  const auto found = ProtocolOn(controller, binding);
  if (!found) return EFI_UNSUPPORTED;
  return static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(*found);
}

}  // namespace

Result<EFI_HANDLE> CreateChildViaServiceBinding(EFI_HANDLE controller, const EFI_GUID& binding, EFI_HANDLE child) {
  EFI_SERVICE_BINDING_PROTOCOL* service = TRY(BindingOn(controller, binding));
  TRY(service->CreateChild(service, &child));
  return child;
}

Result<void> DestroyChildViaServiceBinding(EFI_HANDLE controller, const EFI_GUID& binding, EFI_HANDLE child) {
  EFI_SERVICE_BINDING_PROTOCOL* service = TRY(BindingOn(controller, binding));
  return service->DestroyChild(service, child);
}

EFI_HANDLE FindControllerOfChild(EFI_HANDLE child, const EFI_GUID& protocol) {
  const auto openers = OpenersOf(child, protocol);
  if (!openers) return nullptr;
  for (const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& opener : openers->View()) {
    if ((opener.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) return opener.ControllerHandle;
  }
  return nullptr;
}

Result<void> FindChildOpenedByChildController(EFI_HANDLE controller, EFI_HANDLE child, const EFI_GUID& protocol) {
  const auto openers = OpenersOf(controller, protocol);
  if (!openers) return EFI_UNSUPPORTED;
  for (const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& opener : openers->View()) {
    if (opener.ControllerHandle == child && (opener.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0) return {};
  }
  return EFI_UNSUPPORTED;
}

}  // namespace lumvo::inline base
