// How handles stand to a driver and a controller, as the records of who opened which protocol tell.
#pragma once

#include "shell/lib/inspector/handles.h"

namespace lumvo::shell::inline lib {

using HandleRelationBits = uint64_t;
inline constexpr HandleRelationBits kImageHandle = 0x002;
inline constexpr HandleRelationBits kDriverBindingHandle = 0x004;
inline constexpr HandleRelationBits kDeviceDriver = 0x008;
inline constexpr HandleRelationBits kBusDriver = 0x010;
inline constexpr HandleRelationBits kConfigurationHandle = 0x020;
inline constexpr HandleRelationBits kDiagnosticsHandle = 0x040;
inline constexpr HandleRelationBits kComponentNameHandle = 0x080;
inline constexpr HandleRelationBits kDeviceHandle = 0x100;
inline constexpr HandleRelationBits kParentHandle = 0x200;
inline constexpr HandleRelationBits kControllerHandle = 0x400;
inline constexpr HandleRelationBits kChildHandle = 0x800;

struct HandleRelation {
  EFI_HANDLE handle;
  HandleRelationBits bits;
};

// Every handle of the system. The driver, the controller or both may be null.
Result<Vector<HandleRelation>> ParseHandleRelations(EFI_HANDLE driver, EFI_HANDLE controller);

// The handles that have all bits of the mask; EFI_NOT_FOUND for none. Children can be asked only of a driver.
Result<HandleList> CollectRelatedHandles(EFI_HANDLE driver, EFI_HANDLE controller, HandleRelationBits mask);

// The usual questions. One that cannot be answered gives an empty list.
HandleList ListManagingDrivers(EFI_HANDLE controller);
HandleList ListParentControllers(EFI_HANDLE controller);
HandleList ListManagedControllers(EFI_HANDLE driver);
HandleList ListChildrenOfDriver(EFI_HANDLE driver, EFI_HANDLE controller);
HandleList ListChildControllers(EFI_HANDLE controller);

}  // namespace lumvo::shell::inline lib
