// The driver model: a driver that keeps one object for each controller that it manages, and the handles of a bus's
// children, each opened by child on the bus's protocol.
#pragma once

#include <ranges>

#include "base/containers/list.h"
#include "base/device_path/device_path.h"
#include "base/services/driver.h"

namespace lumvo::inline base {

// The base of such an object. The driver holds one protocol of the controller for as long as the object lives.
// Besides these members, which it may hide, the derived class has
//   static constexpr const CHAR16* kDriverName;
//   Result<void> Start(DevicePathView remaining);       again at every later connection, if it is a bus
//   Result<void> Stop();                                the object goes if this succeeds
//   const CHAR16* Name(EFI_HANDLE child);               its own for null
template <class Protocol>
class Controller : public ListNode<> {
 public:
  using HeldProtocol = Protocol;
  static constexpr uint32_t kVersion = Driver::kUsualVersion;
  static constexpr bool kIsBus = false;

  struct Binding {
    OpenedProtocol<Protocol> held;
    EFI_HANDLE agent;
  };

  explicit Controller(Binding binding) : binding_(std::move(binding)) {}

  // A quick look; Start may still refuse.
  static bool Accepts(EFI_HANDLE /*controller*/, Protocol& /*held*/) { return true; }
  Result<void> StopChild(EFI_HANDLE /*child*/) { return EFI_UNSUPPORTED; }

  EFI_HANDLE Handle() const { return binding_.held.Handle(); }
  EFI_HANDLE Agent() const { return binding_.agent; }
  Protocol& Held() const { return *binding_.held; }

 private:
  Binding binding_;
};

// The part of the driver that does not depend on the kind of device, so that the many drivers that a boot connects
// share one copy of it. What it asks of the device, it asks through the kind's row of functions.
class ControllerDriver final : public Driver {
 public:
  struct DeviceKind {
    const CHAR16* driver_name;
    uint32_t version;
    const EFI_GUID& held_protocol;
    bool is_bus;
    bool (*accepts)(EFI_HANDLE controller, void* held);
    Result<ListNode<>*> (*make)(EFI_HANDLE controller, EFI_HANDLE agent);
    void (*destroy)(ListNode<>& device);
    EFI_HANDLE (*handle)(const ListNode<>& device);
    Result<void> (*start)(ListNode<>& device, DevicePathView remaining);
    Result<void> (*stop)(ListNode<>& device);
    Result<void> (*stop_child)(ListNode<>& device, EFI_HANDLE child);
    const CHAR16* (*name)(ListNode<>& device, EFI_HANDLE child);
  };

  explicit constexpr ControllerDriver(const DeviceKind& kind) : Driver(kind.driver_name, kind.version), kind_(kind) {}

 private:
  ListNode<>* Find(EFI_HANDLE controller) const;

  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) override;
  Result<void> Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) override;
  Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;
  const CHAR16* ControllerName(EFI_HANDLE controller, EFI_HANDLE child) override;

  const DeviceKind& kind_;
  List<ListNode<>> devices_;
};

// The row of a kind of device, each function calling the member of that name.
template <class Device>
struct DeviceKindOf {
  using Held = typename Device::HeldProtocol;

  static Device& Of(ListNode<>& node) { return static_cast<Device&>(node); }

  static bool Accepts(EFI_HANDLE controller, void* held) {
    return Device::Accepts(controller, *static_cast<Held*>(held));
  }
  static Result<ListNode<>*> Make(EFI_HANDLE controller, EFI_HANDLE agent) {
    Box<Device> device =
        TRY(MakeBox<Device>(typename Device::Binding{TRY(OpenedProtocol<Held>::ByDriver(controller, agent)), agent}));
    return device.Release();
  }
  static void Destroy(ListNode<>& device) { Box<Device>::Adopt(&Of(device)).Reset(); }
  static EFI_HANDLE Handle(const ListNode<>& device) { return static_cast<const Device&>(device).Handle(); }
  static Result<void> Start(ListNode<>& device, DevicePathView remaining) { return Of(device).Start(remaining); }
  static Result<void> Stop(ListNode<>& device) { return Of(device).Stop(); }
  static Result<void> StopChild(ListNode<>& device, EFI_HANDLE child) { return Of(device).StopChild(child); }
  static const CHAR16* Name(ListNode<>& device, EFI_HANDLE child) { return Of(device).Name(child); }

  static constexpr ControllerDriver::DeviceKind kKind{
      .driver_name = Device::kDriverName,
      .version = Device::kVersion,
      .held_protocol = Held::kGuid,
      .is_bus = Device::kIsBus,
      .accepts = Accepts,
      .make = Make,
      .destroy = Destroy,
      .handle = Handle,
      .start = Start,
      .stop = Stop,
      .stop_child = StopChild,
      .name = Name,
  };
};

template <class Device>
Result<void> InstallDriver(EFI_HANDLE image) {
  static constinit ControllerDriver driver(DeviceKindOf<Device>::kKind);
  return driver.Install(image);
}

// The handle of a bus's child, with the record that it is one, opened by child on the bus's protocol. The record
// names the protocol by GUID, so that every bus shares this code.
class ChildRecord {
 public:
  Result<void> Install(const EFI_GUID& bus_protocol, EFI_HANDLE bus, EFI_HANDLE agent,
                       std::initializer_list<ProtocolInterface> interfaces);
  Result<void> Uninstall(const EFI_GUID& bus_protocol, EFI_HANDLE bus, EFI_HANDLE agent);
  Result<void> Replace(ProtocolInterface replacement) { return installed_.Replace(replacement); }
  EFI_HANDLE Get() const { return installed_.Handle(); }

 private:
  InstalledProtocols installed_;
  OpenedInterface record_;
};

template <class Protocol>
class ChildHandle {
 public:
  Result<void> Install(const Controller<Protocol>& parent, std::initializer_list<ProtocolInterface> interfaces) {
    return record_.Install(Protocol::kGuid, parent.Handle(), parent.Agent(), interfaces);
  }

  // When a user of the child refuses to let go, it stays a child.
  Result<void> Uninstall(const Controller<Protocol>& parent) {
    return record_.Uninstall(Protocol::kGuid, parent.Handle(), parent.Agent());
  }

  Result<void> Replace(ProtocolInterface replacement) { return record_.Replace(replacement); }

  // Null while it is not installed.
  EFI_HANDLE Get() const { return record_.Get(); }

 private:
  ChildRecord record_;
};

// A bus whose children are all known once it has been looked at. They stay in memory while their handles come and go.
// A child has Handle(), Name(), Install(bus) and Uninstall(bus).
template <class Protocol, class Child>
class FixedBus : public Controller<Protocol> {
 public:
  static constexpr bool kIsBus = true;

  using Controller<Protocol>::Controller;

  Result<void> StopChild(EFI_HANDLE handle) {
    Child* child = Find(handle);
    return child == nullptr ? EFI_NOT_FOUND : child->Uninstall(*this);
  }

  // The children go in the reverse of the order in which they were made.
  Result<void> Stop() {
    for (const Box<Child>& child : std::views::reverse(children_)) TRY(child->Uninstall(*this));
    return {};
  }

  const CHAR16* Name(EFI_HANDLE handle) const {
    const Child* child = Find(handle);
    return child == nullptr ? nullptr : child->Name();
  }

 protected:
  // One child costs about as much as all, so all are made whichever is asked for. Succeeds if one was new.
  Result<void> InstallChildren() {
    Result<void> outcome = children_.empty() ? EFI_NOT_FOUND : EFI_ALREADY_STARTED;
    for (const Box<Child>& child : children_) {
      if (child->Handle() == nullptr && child->Install(*this)) outcome = {};
    }
    return outcome;
  }

  Vector<Box<Child>> children_;

 private:
  Child* Find(EFI_HANDLE handle) const {
    const auto* found = children_.FindIf([&](const Box<Child>& child) { return child->Handle() == handle; });
    return found == nullptr || handle == nullptr ? nullptr : found->Get();
  }
};

}  // namespace lumvo::inline base
