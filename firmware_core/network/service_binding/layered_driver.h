// The frame of a network driver that stands on the layer below through that layer's service binding: one service for
// each network controller, which holds children of the layer below, and a service binding of its own, whose children
// are handles with this layer's protocol. Since other drivers stand on the same service binding, nothing is opened on
// the controller itself: each child of the layer below is opened by the driver on behalf of the controller, so that
// when the layer below takes one of them away, this service is stopped with it.
//
// A card starts every layer at once, so what the layers do alike is one copy of code here, named by the GUIDs of the
// protocols concerned, and the templates only give it their types.
#pragma once

#include "base/containers/list.h"
#include "base/memory/pool.h"
#include "base/services/driver.h"
#include "base/services/task_priority.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::firmware_core::network::service_binding {

// A child of the layer below, made through its service binding on the controller. It is closed before it is
// destroyed, so that destroying it does not come back to this driver's Stop.
class LowerChildHandle {
 public:
  constexpr LowerChildHandle() = default;
  LowerChildHandle(LowerChildHandle&& other) noexcept { *this = std::move(other); }
  LowerChildHandle& operator=(LowerChildHandle&& other) noexcept;
  ~LowerChildHandle() { Destroy(); }

  Result<void> Create(const EFI_GUID& binding, const EFI_GUID& protocol, EFI_HANDLE controller, EFI_HANDLE agent);

  // The layer below may be taking the child away already; then it has nothing more to do.
  void Destroy();

  EFI_HANDLE Handle() const { return handle_; }
  void* Get() const { return opened_.Get(); }

 private:
  const EFI_GUID* binding_ = nullptr;
  EFI_HANDLE controller_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  OpenedInterface opened_;
};

template <class Protocol>
class LowerChild {
 public:
  static Result<LowerChild> Create(EFI_HANDLE controller, EFI_HANDLE agent) {
    LowerChild child;
    TRY(child.child_.Create(Protocol::kServiceBindingGuid, Protocol::kGuid, controller, agent));
    return child;
  }

  void Destroy() { child_.Destroy(); }

  EFI_HANDLE Handle() const { return child_.Handle(); }
  Protocol* Get() const { return static_cast<Protocol*>(child_.Get()); }
  Protocol* operator->() const { return Get(); }
  explicit operator bool() const { return Handle() != nullptr; }

 private:
  LowerChildHandle child_;
};

// The handle of one of the service's children, which holds the service's own child of the layer below open by child
// controller: that is how the handle database shows whose child it is.
class UpperChildRecord {
 public:
  // On the caller's handle, or on a new one when it is null; the handle is given back.
  Result<void> Install(EFI_HANDLE& handle, ProtocolInterface interface, const EFI_GUID& lower_protocol,
                       EFI_HANDLE lower, EFI_HANDLE agent);

  // When a user of the child refuses to let go, everything stays as it was.
  Result<void> Uninstall(const EFI_GUID& lower_protocol, EFI_HANDLE lower, EFI_HANDLE agent);

  EFI_HANDLE Get() const { return installed_.Handle(); }

 private:
  InstalledProtocols installed_;
  OpenedInterface record_;
};

template <class LowerProtocol>
class UpperChildHandle {
 public:
  Result<void> Install(EFI_HANDLE& handle, ProtocolInterface interface, EFI_HANDLE lower, EFI_HANDLE agent) {
    return record_.Install(handle, interface, LowerProtocol::kGuid, lower, agent);
  }
  Result<void> Uninstall(EFI_HANDLE lower, EFI_HANDLE agent) {
    return record_.Uninstall(LowerProtocol::kGuid, lower, agent);
  }
  EFI_HANDLE Get() const { return record_.Get(); }

 private:
  UpperChildRecord record_;
};

// What every layer's service is to its driver. It is the first base of the service, so that a box of it frees what a
// box of the service holds.
class LayeredServiceFrame : public ListNode<> {
 public:
  LayeredServiceFrame(const LayeredServiceFrame&) = delete;
  LayeredServiceFrame& operator=(const LayeredServiceFrame&) = delete;
  virtual ~LayeredServiceFrame() = default;

  // Makes the service's own child of the layer below and installs the service binding.
  virtual Result<void> Start();
  // The service goes if this succeeds.
  virtual Result<void> Stop() = 0;
  virtual Result<void> DestroyChild(EFI_HANDLE handle) = 0;
  // Whether it is one of the service's children of the layer below.
  virtual bool Holds(EFI_HANDLE lower_child) const = 0;

  EFI_HANDLE Controller() const { return controller_; }
  EFI_HANDLE Agent() const { return agent_; }
  EFI_HANDLE BaseHandle() const { return base_.Handle(); }

 protected:
  struct Protocols {
    const EFI_GUID& lower_binding;
    const EFI_GUID& lower;
    const EFI_GUID& own_binding;
  };

  LayeredServiceFrame(const Protocols& protocols, EFI_HANDLE controller, EFI_HANDLE agent)
      : protocols_(protocols), controller_(controller), agent_(agent) {}

  // Takes the binding and the service's own child away, once the children have gone.
  Result<void> StopFrame();

  void* BaseInterface() const { return base_.Get(); }

  // The service binding that Start installs, which the service's constructor gives.
  const EFI_SERVICE_BINDING_PROTOCOL* binding_interface_ = nullptr;

 private:
  const Protocols& protocols_;
  EFI_HANDLE controller_;
  EFI_HANDLE agent_;
  LowerChildHandle base_;
  InstalledProtocols binding_;
};

// The service of one controller, whose children are objects of Child, made with the service:
//   Result<void> InstallOn(EFI_HANDLE& handle);   Result<void> Uninstall();   EFI_HANDLE Handle() const;
//   bool Holds(EFI_HANDLE lower_child) const;      bool destroying;
// The service holds a child of the layer below from its start, which its children's handles hold open.
template <class Self, class Child, class Lower, class Own>
class LayeredService : public LayeredServiceFrame, public Implements<Self, EFI_SERVICE_BINDING_PROTOCOL> {
 public:
  using LowerProtocol = Lower;
  using OwnProtocol = Own;

  LayeredService(EFI_HANDLE controller, EFI_HANDLE agent)
      : LayeredServiceFrame(kProtocols, controller, agent),
        Implements<Self, EFI_SERVICE_BINDING_PROTOCOL>(
            {Method<&LayeredService::CreateChild>, Method<&LayeredService::DestroyChild>}) {
    binding_interface_ = this->template Interface<EFI_SERVICE_BINDING_PROTOCOL>();
  }

  // A child whose user does not let it go stays with that user; it can no longer be reached.
  ~LayeredService() override {
    while (Child* child = children_.First()) {
      if (child->Uninstall())
        Box<Child>::Adopt(child).Reset();
      else
        children_.Remove(*child);
    }
  }

  // The children go first, the last first; one that its user keeps stops the service from going.
  Result<void> Stop() override {
    while (Child* child = children_.Last()) TRY(DestroyChild(child->Handle()));
    return StopFrame();
  }

  Result<void> DestroyChild(EFI_HANDLE handle) override {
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

  bool Holds(EFI_HANDLE lower_child) const override {
    return lower_child != nullptr && (lower_child == BaseHandle() || children_.FindIf([&](const Child& child) {
             return child.Holds(lower_child);
           }) != nullptr);
  }

  // The service's own child of the layer below, which is never configured.
  Lower& Base() const { return *static_cast<Lower*>(BaseInterface()); }
  const List<Child>& Children() const { return children_; }

 private:
  static constexpr Protocols kProtocols{Lower::kServiceBindingGuid, Lower::kGuid, Own::kServiceBindingGuid};

  Result<void> CreateChild(EFI_HANDLE& handle) {
    Box<Child> child = TRY(MakeBox<Child>(static_cast<Self&>(*this)));
    TRY(child->InstallOn(handle));
    const RaisedTpl raised(TPL_CALLBACK);
    children_.PushBack(*child.Release());
    return {};
  }

  List<Child> children_;
};

// One driver for the services of one layer, on what the layer's service type says of itself:
//   static constexpr const CHAR16* kDriverName, kServiceName;
//   using LowerProtocol = ...;   whose kServiceBindingGuid the controller must have
//   using OwnProtocol = ...;     whose kServiceBindingGuid the service installs on the controller
//   Service(EFI_HANDLE controller, EFI_HANDLE agent);
// and, if it wants, static constexpr const EFI_GUID* kGivesWayTo: a service binding beside which it does not start.
class LayeredDriver final : public Driver {
 public:
  struct Layer {
    const CHAR16* driver_name;
    const CHAR16* service_name;
    const EFI_GUID& lower_binding;
    const EFI_GUID& own_binding;
    const EFI_GUID* gives_way_to;
    Result<Box<LayeredServiceFrame>> (*make_service)(EFI_HANDLE controller, EFI_HANDLE agent);
  };

  explicit constexpr LayeredDriver(const Layer& layer) : Driver(layer.driver_name), layer_(layer) {}

 private:
  LayeredServiceFrame* Find(EFI_HANDLE handle) const;
  LayeredServiceFrame* FindHolder(EFI_HANDLE handle) const;

  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) override;
  Result<void> Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) override;
  // Called for the controller, or for a child of the layer below that the service holds and that layer takes away.
  Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;
  const CHAR16* ControllerName(EFI_HANDLE controller, EFI_HANDLE child) override;

  const Layer& layer_;
  List<LayeredServiceFrame> services_;
};

template <class Service>
Result<Box<LayeredServiceFrame>> MakeLayeredService(EFI_HANDLE controller, EFI_HANDLE agent) {
  return Box<LayeredServiceFrame>(TRY(MakeBox<Service>(controller, agent)));
}

template <class Service>
Result<void> InstallLayeredDriver(EFI_HANDLE image) {
  static constexpr const EFI_GUID* kGivesWayTo = [] {
    if constexpr (requires { Service::kGivesWayTo; }) return Service::kGivesWayTo;
    return static_cast<const EFI_GUID*>(nullptr);
  }();
  static constexpr LayeredDriver::Layer kLayer{
      .driver_name = Service::kDriverName,
      .service_name = Service::kServiceName,
      .lower_binding = Service::LowerProtocol::kServiceBindingGuid,
      .own_binding = Service::OwnProtocol::kServiceBindingGuid,
      .gives_way_to = kGivesWayTo,
      .make_service = MakeLayeredService<Service>,
  };
  static constinit LayeredDriver driver(kLayer);
  return driver.Install(image);
}

}  // namespace lumvo::firmware_core::network::service_binding
