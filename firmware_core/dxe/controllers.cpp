// The services that bind drivers to controllers. A driver may change anything in the handle database, so across a call
// to one only handles are kept.
#include "firmware_core/dxe/controllers.h"

#include "base/containers/function_view.h"
#include "firmware_core/dxe/handles.h"
#include "firmware_core/dxe/locate.h"
#include "firmware_core/dxe/priority.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/driver_binding.h"
#include "uefi/protocol/driver_override.h"

namespace lumvo::firmware_core::dxe {
namespace {

using Handles = Vector<EFI_HANDLE>;

// Deeper than any real tree of devices; it ends a walk through children that form a ring.
constexpr size_t kMaximumDepth = 32;

// The drivers in the order in which they are offered a controller.
class Candidates {
 public:
  // All drivers, the highest version first.
  static Result<Candidates> All() {
    Candidates candidates;
    const Lock lock;
    for (const InterfaceRecord& record : AllInterfaces()) {
      if (record.protocol != EFI_DRIVER_BINDING_PROTOCOL::kGuid || record.interface == nullptr) continue;
      const auto& binding = *static_cast<const EFI_DRIVER_BINDING_PROTOCOL*>(record.interface);
      size_t place = candidates.drivers_.size();
      while (place > 0 && candidates.drivers_[place - 1].version < binding.Version) --place;
      TRY(candidates.drivers_.Insert(place, {record.handle->id, binding.ImageHandle, binding.Version}));
    }
    return candidates;
  }

  // Moves an image's drivers ahead of all that were not preferred before.
  void Prefer(EFI_HANDLE image) {
    for (size_t index = preferred_; index < drivers_.size(); ++index) {
      if (drivers_[index].image == image || drivers_[index].handle == image) Promote(index);
    }
  }

  // next(&image) names images until it fails.
  void PreferEach(FunctionView<EFI_STATUS(EFI_HANDLE*)> next) {
    for (EFI_HANDLE image = nullptr; next(&image) == EFI_SUCCESS;) Prefer(image);
  }

  void PreferFamilies() {
    while (const Driver* newest = NewestFamilyMember()) Promote(static_cast<size_t>(newest - drivers_.begin()));
  }

  // Takes out the first driver that supports the controller; null if none does.
  EFI_DRIVER_BINDING_PROTOCOL* TakeSupporter(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) {
    for (size_t index = 0; index < drivers_.size(); ++index) {
      auto* binding = InterfaceOn<EFI_DRIVER_BINDING_PROTOCOL>(drivers_[index].handle);
      if (binding == nullptr || EFI_ERROR(binding->Supported(binding, controller, remaining_path))) continue;
      drivers_.Erase(index);
      return binding;
    }
    return nullptr;
  }

 private:
  struct Driver {
    EFI_HANDLE handle;
    EFI_HANDLE image;
    uint32_t version;
  };

  void Promote(size_t index) {
    for (; index > preferred_; --index) std::swap(drivers_[index], drivers_[index - 1]);
    ++preferred_;
  }

  const Driver* NewestFamilyMember() const {
    const Driver* newest = nullptr;
    uint32_t newest_version = 0;
    for (const Driver& driver : drivers_.View().subspan(preferred_)) {
      auto* family = InterfaceOn<EFI_DRIVER_FAMILY_OVERRIDE_PROTOCOL>(driver.handle);
      if (family == nullptr) continue;
      if (const uint32_t version = family->GetVersion(family); newest == nullptr || version > newest_version) {
        newest = &driver;
        newest_version = version;
      }
    }
    return newest;
  }

  Vector<Driver> drivers_;
  size_t preferred_ = 0;
};

Result<Candidates> RankDrivers(EFI_HANDLE controller, const EFI_HANDLE* preferred_images) {
  Candidates candidates = TRY(Candidates::All());
  while (preferred_images != nullptr && *preferred_images != nullptr) candidates.Prefer(*preferred_images++);
  if (void* found = nullptr;
      LocateProtocol(&EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL::kGuid, nullptr, &found) == EFI_SUCCESS) {
    auto* choice = static_cast<EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL*>(found);
    candidates.PreferEach([&](EFI_HANDLE* image) { return choice->GetDriver(choice, controller, image); });
  }
  candidates.PreferFamilies();
  if (auto* bus = InterfaceOn<EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL>(controller)) {
    candidates.PreferEach([&](EFI_HANDLE* image) { return bus->GetDriver(bus, image); });
  }
  return candidates;
}

// What one driver installs may be what another needs, so after each start all the others are asked again.
Result<void> StartDrivers(EFI_HANDLE controller, const EFI_HANDLE* preferred_images,
                          const EFI_DEVICE_PATH_PROTOCOL* remaining_path) {
  Candidates candidates = TRY(RankDrivers(controller, preferred_images));
  bool started = false;
  while (auto* binding = candidates.TakeSupporter(controller, remaining_path)) {
    if (!EFI_ERROR(binding->Start(binding, controller, remaining_path))) started = true;
  }
  const bool nothing_asked = remaining_path != nullptr && remaining_path->Type == END_DEVICE_PATH_TYPE;
  return started || nothing_asked ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The distinct handles that `pick` takes from the opens of a controller's interfaces; it gives null for none.
Result<Handles> CollectFromOpens(EFI_HANDLE controller, FunctionView<EFI_HANDLE(const OpenRecord&)> pick) {
  const Lock lock;
  Handles found;
  const HandleRecord* record = FindHandle(controller);
  if (record == nullptr) return found;
  for (const InterfaceRecord& interface : record->interfaces) {
    for (const OpenRecord& open : interface.opens) {
      const EFI_HANDLE handle = pick(open);
      if (handle != nullptr && !found.Contains(handle)) TRY(found.Append(handle));
    }
  }
  return found;
}

// Those of one driver, or of all.
Result<Handles> ChildrenOf(EFI_HANDLE controller, EFI_HANDLE driver = nullptr) {
  return CollectFromOpens(controller, [driver](const OpenRecord& open) {
    const bool wanted =
        open.Is(EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) && (driver == nullptr || open.AgentHandle == driver);
    return wanted ? open.ControllerHandle : nullptr;
  });
}

// All that manage a controller, or those of them that have this handle or come from this image.
Result<Handles> DriversOf(EFI_HANDLE controller, EFI_HANDLE only) {
  return CollectFromOpens(controller, [only](const OpenRecord& open) -> EFI_HANDLE {
    if (!open.Is(EFI_OPEN_PROTOCOL_BY_DRIVER)) return nullptr;
    const auto* binding = InterfaceOn<EFI_DRIVER_BINDING_PROTOCOL>(open.AgentHandle);
    const bool wanted =
        only == nullptr || only == open.AgentHandle || (binding != nullptr && only == binding->ImageHandle);
    return wanted ? open.AgentHandle : nullptr;
  });
}

Result<void> ConnectChildren(EFI_HANDLE controller, size_t depth) {
  if (depth == kMaximumDepth) return {};
  for (const EFI_HANDLE child : TRY(ChildrenOf(controller))) {
    if (!IsHandle(child)) continue;
    Ignore(StartDrivers(child, nullptr, nullptr));
    TRY(ConnectChildren(child, depth + 1));
  }
  return {};
}

// A driver that loses its last child is stopped too. EFI_NOT_FOUND when the child is not this driver's.
Result<void> StopDriver(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child) {
  // Stopping one driver may have taken down those that stood on it.
  if (TRY(DriversOf(controller, driver)).empty()) return {};
  auto* binding = InterfaceOn<EFI_DRIVER_BINDING_PROTOCOL>(driver);
  if (binding == nullptr) return EFI_INVALID_PARAMETER;
  const Handles children = TRY(ChildrenOf(controller, driver));
  if (child != nullptr && !children.Contains(child)) return EFI_NOT_FOUND;
  const auto stopping = child != nullptr ? std::span<const EFI_HANDLE>(&child, 1) : children.View();
  if (!stopping.empty()) TRY(binding->Stop(binding, controller, stopping.size(), stopping.data()));
  if (stopping.size() < children.size()) return {};
  return binding->Stop(binding, controller, 0, nullptr);
}

}  // namespace

EFI_STATUS ConnectController(EFI_HANDLE controller, const EFI_HANDLE* preferred_images,
                             const EFI_DEVICE_PATH_PROTOCOL* remaining_path, BOOLEAN recursive) {
  if (!IsHandle(controller)) return EFI_INVALID_PARAMETER;
  const Result<void> outcome = StartDrivers(controller, preferred_images, remaining_path);
  if (recursive) TRY(ConnectChildren(controller, 0));
  return outcome.Status();
}

EFI_STATUS DisconnectController(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child) {
  const auto is_null_or_handle = [](EFI_HANDLE handle) { return handle == nullptr || IsHandle(handle); };
  if (!IsHandle(controller) || !is_null_or_handle(driver) || !is_null_or_handle(child)) return EFI_INVALID_PARAMETER;
  const Handles drivers = TRY(DriversOf(controller, driver));
  EFI_STATUS status = drivers.empty() ? EFI_SUCCESS : EFI_NOT_FOUND;
  for (const EFI_HANDLE each : drivers) {
    const EFI_STATUS stopped = StopDriver(controller, each, child).Status();
    // A driver that refuses outweighs one that stops, and that one a driver which does not know the child.
    if (status == EFI_NOT_FOUND || (status == EFI_SUCCESS && stopped != EFI_NOT_FOUND)) status = stopped;
  }
  return status;
}

}  // namespace lumvo::firmware_core::dxe
