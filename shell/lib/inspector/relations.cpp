// Classifies handles by their protocols and by who has opened them.
#include "shell/lib/inspector/relations.h"

#include "base/services/protocol.h"
#include "uefi/protocol/component_name.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/driver_binding.h"
#include "uefi/protocol/driver_configuration.h"
#include "uefi/protocol/driver_diagnostics.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::shell::inline lib {
namespace {

constexpr struct {
  EFI_GUID protocol;
  HandleRelationBits bits;
} kProtocolBits[] = {
    {EFI_LOADED_IMAGE_PROTOCOL::kGuid, kImageHandle},
    {EFI_DRIVER_BINDING_PROTOCOL::kGuid, kDriverBindingHandle},
    {EFI_DRIVER_CONFIGURATION2_PROTOCOL::kGuid, kConfigurationHandle},
    {EFI_DRIVER_CONFIGURATION_PROTOCOL::kGuid, kConfigurationHandle},
    {EFI_DRIVER_DIAGNOSTICS2_PROTOCOL::kGuid, kDiagnosticsHandle},
    {EFI_DRIVER_DIAGNOSTICS_PROTOCOL::kGuid, kDiagnosticsHandle},
    {EFI_COMPONENT_NAME2_PROTOCOL::kGuid, kComponentNameHandle},
    {EFI_COMPONENT_NAME_PROTOCOL::kGuid, kComponentNameHandle},
    {EFI_DEVICE_PATH_PROTOCOL::kGuid, kDeviceHandle},
};

class RelationSearch {
 public:
  RelationSearch(EFI_HANDLE driver, EFI_HANDLE controller) : driver_(driver), controller_(controller) {}

  Result<Vector<HandleRelation>> Run() {
    for (const EFI_HANDLE handle : TRY(ListAllHandles())) TRY(relations_.Append({handle, 0}));
    for (HandleRelation& relation : relations_) TRY(Examine(relation));
    Mark(controller_, kDeviceHandle | kControllerHandle);
    return std::move(relations_);
  }

 private:
  Result<void> Examine(HandleRelation& relation) {
    for (const EFI_GUID* protocol : TRY(ProtocolsOn(relation.handle))) {
      for (const auto& row : kProtocolBits) {
        if (row.protocol == *protocol) relation.bits |= row.bits;
      }
      for (const auto& opening : TRY(OpenersOf(relation.handle, *protocol))) Weigh(relation, opening);
    }
    return {};
  }

  void Weigh(HandleRelation& opened, const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& opening) {
    const bool by_driver = (opening.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
    const bool by_child = (opening.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0;
    const bool agent_counts = driver_ == nullptr || opening.AgentHandle == driver_;

    if (controller_ == nullptr) {
      if (driver_ == nullptr || !agent_counts || !(by_driver || by_child)) return;
      opened.bits |= kDeviceHandle | kControllerHandle;
    } else if (opened.handle != controller_) {
      if (by_child && opening.ControllerHandle == controller_) opened.bits |= kDeviceHandle | kParentHandle;
      return;
    }
    if (by_driver && agent_counts) Mark(opening.AgentHandle, kDeviceDriver);
    if (by_child) Mark(opening.AgentHandle, kDeviceDriver | kBusDriver);
    if (by_child && agent_counts) Mark(opening.ControllerHandle, kDeviceHandle | kChildHandle);
  }

  void Mark(EFI_HANDLE handle, HandleRelationBits bits) {
    auto* relation = relations_.FindIf([handle](const HandleRelation& other) { return other.handle == handle; });
    if (relation != nullptr) relation->bits |= bits;
  }

  EFI_HANDLE driver_;
  EFI_HANDLE controller_;
  Vector<HandleRelation> relations_;
};

HandleList RelatedOrNone(EFI_HANDLE driver, EFI_HANDLE controller, HandleRelationBits mask) {
  return CollectRelatedHandles(driver, controller, mask).value_or(HandleList());
}

}  // namespace

Result<Vector<HandleRelation>> ParseHandleRelations(EFI_HANDLE driver, EFI_HANDLE controller) {
  return RelationSearch(driver, controller).Run();
}

Result<HandleList> CollectRelatedHandles(EFI_HANDLE driver, EFI_HANDLE controller, HandleRelationBits mask) {
  if ((mask & kChildHandle) != 0 && driver == nullptr) return EFI_INVALID_PARAMETER;
  HandleList handles;
  for (const HandleRelation& relation : TRY(ParseHandleRelations(driver, controller))) {
    if ((relation.bits & mask) == mask) TRY(handles.Append(relation.handle));
  }
  if (handles.empty()) return EFI_NOT_FOUND;
  return handles;
}

HandleList ListManagingDrivers(EFI_HANDLE controller) {
  return RelatedOrNone(nullptr, controller, kDriverBindingHandle | kDeviceDriver);
}

HandleList ListParentControllers(EFI_HANDLE controller) { return RelatedOrNone(nullptr, controller, kParentHandle); }

HandleList ListManagedControllers(EFI_HANDLE driver) {
  return RelatedOrNone(driver, nullptr, kDeviceHandle | kControllerHandle);
}

HandleList ListChildrenOfDriver(EFI_HANDLE driver, EFI_HANDLE controller) {
  return RelatedOrNone(driver, controller, kDeviceHandle | kChildHandle);
}

HandleList ListChildControllers(EFI_HANDLE controller) {
  HandleList children;
  for (const EFI_HANDLE driver : ListManagingDrivers(controller)) {
    for (const EFI_HANDLE child : ListChildrenOfDriver(driver, controller)) {
      if (!children.Contains(child) && !children.Append(child)) return {};
    }
  }
  return children;
}

}  // namespace lumvo::shell::inline lib
