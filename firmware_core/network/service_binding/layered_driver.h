// The frame of a network driver that stands on the layer below through that layer's service binding: one service for
// each network controller, which holds children of the layer below, and a service binding of its own, whose children
// are handles with this layer's protocol. Since other drivers stand on the same service binding, nothing is opened on
// the controller itself: each child of the layer below is opened by the driver on behalf of the controller, so that
// when the layer below takes one of them away, this service is stopped with it.
#pragma once

#include "base/containers/list.h"
#include "base/memory/pool.h"
#include "base/services/driver.h"
#include "base/services/task_priority.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::firmware_core::network::service_binding {

// A child of the layer below, made through its service binding on the controller. It is closed before it is
// destroyed, so that destroying it does not come back to this driver's Stop.
template <class Protocol>
class LowerChild {
 public:
  constexpr LowerChild() = default;
  LowerChild(LowerChild&& other) noexcept { *this = std::move(other); }
  LowerChild& operator=(LowerChild&& other) noexcept {
    Destroy();
    controller_ = std::exchange(other.controller_, nullptr);
    handle_ = std::exchange(other.handle_, nullptr);
    opened_ = std::move(other.opened_);
    return *this;
  }
  ~LowerChild() { Destroy(); }

  static Result<LowerChild> Create(EFI_HANDLE controller, EFI_HANDLE agent) {
    auto* binding =
        static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(TRY(ProtocolOn(controller, Protocol::kServiceBindingGuid)));
    LowerChild child;
    TRY(binding->CreateChild(binding, &child.handle_));
    child.controller_ = controller;
    child.opened_ = TRY(OpenedProtocol<Protocol>::Open(child.handle_, agent, controller, EFI_OPEN_PROTOCOL_BY_DRIVER));
    return child;
  }

  // The layer below may be taking the child away already; then it has nothing more to do.
  void Destroy() {
    opened_.Close();
    const EFI_HANDLE handle = std::exchange(handle_, nullptr);
    if (handle == nullptr) return;
    if (const auto binding = ProtocolOn(controller_, Protocol::kServiceBindingGuid)) {
      auto* service = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(*binding);
      Ignore(service->DestroyChild(service, handle));
    }
  }

  EFI_HANDLE Handle() const { return handle_; }
  Protocol* Get() const { return opened_.Get(); }
  Protocol* operator->() const { return opened_.Get(); }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  EFI_HANDLE controller_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  OpenedProtocol<Protocol> opened_;
};

// The handle of one of the service's children, which holds the service's own child of the layer below open by child
// controller: that is how the handle database shows whose child it is.
template <class LowerProtocol>
class UpperChildHandle {
 public:
  // On the caller's handle, or on a new one when it is null; the handle is given back.
  Result<void> Install(EFI_HANDLE& handle, ProtocolInterface interface, EFI_HANDLE lower, EFI_HANDLE agent) {
    InstalledProtocols installed = TRY(InstalledProtocols::Install(handle, {interface}));
    record_ = TRY(OpenedProtocol<LowerProtocol>::ByChild(lower, agent, installed.Handle()));
    installed_ = std::move(installed);
    handle = installed_.Handle();
    return {};
  }

  // When a user of the child refuses to let go, everything stays as it was.
  Result<void> Uninstall(EFI_HANDLE lower, EFI_HANDLE agent) {
    const EFI_HANDLE handle = installed_.Handle();
    record_.Close();
    const Result<void> outcome = installed_.Uninstall();
    if (!outcome) record_ = TRY(OpenedProtocol<LowerProtocol>::ByChild(lower, agent, handle));
    return outcome;
  }

  EFI_HANDLE Get() const { return installed_.Handle(); }

 private:
  InstalledProtocols installed_;
  OpenedProtocol<LowerProtocol> record_;
};

// The service of one controller, whose children are objects of Child, made with the service:
//   Result<void> InstallOn(EFI_HANDLE& handle);   Result<void> Uninstall();   EFI_HANDLE Handle() const;
//   bool Holds(EFI_HANDLE lower_child) const;      bool destroying;
// The service holds a child of the layer below from its start, which its children's handles hold open.
template <class Self, class Child, class Lower, class Own>
class LayeredService : public ListNode<>, public Implements<Self, EFI_SERVICE_BINDING_PROTOCOL> {
 public:
  using LowerProtocol = Lower;
  using OwnProtocol = Own;

  LayeredService(EFI_HANDLE controller, EFI_HANDLE agent)
      : Implements<Self, EFI_SERVICE_BINDING_PROTOCOL>(
            {Method<&LayeredService::CreateChild>, Method<&LayeredService::DestroyChild>}),
        controller_(controller),
        agent_(agent) {}

  // A child whose user does not let it go stays with that user; it can no longer be reached.
  ~LayeredService() {
    while (Child* child = children_.First()) {
      if (child->Uninstall())
        Box<Child>::Adopt(child).Reset();
      else
        children_.Remove(*child);
    }
  }

  Result<void> Start() {
    base_ = TRY(LowerChild<Lower>::Create(controller_, agent_));
    binding_ = TRY(InstalledProtocols::Install(
        controller_,
        {ProtocolInterface(Own::kServiceBindingGuid, this->template Interface<EFI_SERVICE_BINDING_PROTOCOL>())}));
    return {};
  }

  // The children go first, the last first; one that its user keeps stops the service from going.
  Result<void> Stop() {
    while (Child* child = children_.Last()) TRY(DestroyChild(child->Handle()));
    TRY(binding_.Uninstall());
    base_.Destroy();
    return {};
  }

  Result<void> DestroyChild(EFI_HANDLE handle) {
    if (handle == nullptr) return EFI_INVALID_PARAMETER;
    Child* child = children_.FindIf([&](const Child& each) { return each.Handle() == handle; });
    if (child == nullptr) return EFI_UNSUPPORTED;
    // Removing the protocol stops the drivers that stand on the child, and they may ask for the same again.
    if (child->destroying) return {};
    child->destroying = true;
    if (const Result<void> removed = child->Uninstall(); !removed) {
      child->destroying = false;
      return removed;
    }
    const RaisedTpl raised(TPL_CALLBACK);
    Box<Child>::Adopt(child).Reset();
    return {};
  }

  bool Holds(EFI_HANDLE lower_child) const {
    return lower_child != nullptr && (lower_child == base_.Handle() || children_.FindIf([&](const Child& child) {
             return child.Holds(lower_child);
           }) != nullptr);
  }

  EFI_HANDLE Controller() const { return controller_; }
  EFI_HANDLE Agent() const { return agent_; }
  // The service's own child of the layer below, which is never configured.
  Lower& Base() const { return *base_.Get(); }
  EFI_HANDLE BaseHandle() const { return base_.Handle(); }
  const List<Child>& Children() const { return children_; }

 private:
  Result<void> CreateChild(EFI_HANDLE& handle) {
    Box<Child> child = TRY(MakeBox<Child>(static_cast<Self&>(*this)));
    TRY(child->InstallOn(handle));
    const RaisedTpl raised(TPL_CALLBACK);
    children_.PushBack(*child.Release());
    return {};
  }

  EFI_HANDLE controller_;
  EFI_HANDLE agent_;
  LowerChild<Lower> base_;
  InstalledProtocols binding_;
  List<Child> children_;
};

// What the driver asks of a service, besides its service binding:
//   static constexpr const CHAR16* kDriverName, kServiceName;
//   using LowerProtocol = ...;   whose kServiceBindingGuid the controller must have
//   using OwnProtocol = ...;     whose kServiceBindingGuid the service installs on the controller
//   Service(EFI_HANDLE controller, EFI_HANDLE agent);
//   Result<void> Start();
//   Result<void> Stop();                       the service goes if this succeeds
//   Result<void> DestroyChild(EFI_HANDLE child);
//   bool Holds(EFI_HANDLE lower_child) const;  whether it is one of the service's children of the layer below
//   EFI_HANDLE Controller() const;
// and, if it wants, static constexpr const EFI_GUID* kGivesWayTo: a service binding beside which it does not start.
template <class Service>
class LayeredDriver final : public Driver {
 public:
  constexpr LayeredDriver() : Driver(Service::kDriverName) {}

 private:
  Service* Find(EFI_HANDLE handle) const {
    return services_.FindIf([&](const Service& service) { return service.Controller() == handle; });
  }
  Service* FindHolder(EFI_HANDLE handle) const {
    if (Service* service = Find(handle)) return service;
    return services_.FindIf([&](const Service& service) { return service.Holds(handle); });
  }

  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) override {
    if (Find(controller) != nullptr || HasProtocol(controller, Service::OwnProtocol::kServiceBindingGuid))
      return EFI_ALREADY_STARTED;
    if constexpr (requires { Service::kGivesWayTo; }) {
      if (Service::kGivesWayTo != nullptr && HasProtocol(controller, *Service::kGivesWayTo)) return EFI_UNSUPPORTED;
    }
    return HasProtocol(controller, Service::LowerProtocol::kServiceBindingGuid) ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }

  Result<void> Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) override {
    TRY(Supported(controller, remaining_path));
    Box<Service> service = TRY(MakeBox<Service>(controller, Handle()));
    services_.PushBack(*service);
    TRY(service->Start());
    Ignore(service.Release());
    return {};
  }

  // Called for the controller, or for a child of the layer below that the service holds and that layer takes away.
  Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override {
    Service* service = FindHolder(controller);
    if (service == nullptr) return EFI_DEVICE_ERROR;
    Result<void> outcome;
    for (const EFI_HANDLE child : children) {
      if (!service->DestroyChild(child)) outcome = EFI_DEVICE_ERROR;
    }
    if (!children.empty()) return outcome;
    TRY(service->Stop());
    Box<Service>::Adopt(service).Reset();
    return {};
  }

  const CHAR16* ControllerName(EFI_HANDLE controller, EFI_HANDLE /*child*/) override {
    return Find(controller) != nullptr ? Service::kServiceName : nullptr;
  }

  List<Service> services_;
};

template <class Service>
Result<void> InstallLayeredDriver(EFI_HANDLE image) {
  static constinit LayeredDriver<Service> driver;
  return driver.Install(image);
}

}  // namespace lumvo::firmware_core::network::service_binding
