// The DHCPv4 service of one controller: its service binding and the one UDP child that its exchanges use.
#include "firmware_core/network/dhcp4/service.h"

#include "base/services/task_priority.h"
#include "firmware_core/network/dhcp4/dhcp4.h"

namespace lumvo::firmware_core::network::dhcp4 {

Dhcp4Service::Dhcp4Service(EFI_HANDLE controller, EFI_HANDLE agent)
    : Implements({Method<&Dhcp4Service::CreateChild>, Method<&Dhcp4Service::DestroyChild>}),
      controller_(controller),
      agent_(agent) {}

Dhcp4Service::~Dhcp4Service() {
  while (Dhcp4Child* child = children_.First()) {
    if (!child->Uninstall())
      children_.Remove(*child);  // Left to whoever holds it; it can no longer be reached.
    else
      Box<Dhcp4Child>::Adopt(child).Reset();
  }
}

Result<void> Dhcp4Service::Start() {
  udp_ = TRY(service_binding::LowerChild<EFI_UDP4_PROTOCOL>::Create(controller_, agent_));
  binding_ = TRY(InstalledProtocols::Install(
      controller_, {ProtocolInterface(EFI_DHCP4_PROTOCOL::kServiceBindingGuid, Interface())}));
  return {};
}

Result<void> Dhcp4Service::Stop() {
  while (Dhcp4Child* child = children_.Last()) TRY(DestroyChild(child->Handle()));
  TRY(binding_.Uninstall());
  udp_.Destroy();
  return {};
}

Result<void> Dhcp4Service::CreateChild(EFI_HANDLE& handle) {
  Box<Dhcp4Child> child = TRY(MakeBox<Dhcp4Child>(*this));
  TRY(child->InstallOn(handle));
  const RaisedTpl raised(TPL_CALLBACK);
  children_.PushBack(*child.Release());
  return {};
}

Result<void> Dhcp4Service::DestroyChild(EFI_HANDLE handle) {
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  Dhcp4Child* child = children_.FindIf([&](const Dhcp4Child& each) { return each.Handle() == handle; });
  if (child == nullptr) return EFI_UNSUPPORTED;
  // Removing the protocol stops the drivers that stand on the child, and they may ask for the same again.
  if (child->destroying) return {};
  child->destroying = true;
  if (const Result<void> removed = child->Uninstall(); !removed) {
    child->destroying = false;
    return removed;
  }
  const RaisedTpl raised(TPL_CALLBACK);
  Box<Dhcp4Child>::Adopt(child).Reset();
  return {};
}

Result<void> Install(EFI_HANDLE image) { return service_binding::InstallLayeredDriver<Dhcp4Service>(image); }

}  // namespace lumvo::firmware_core::network::dhcp4
