// The frame of a driver-model driver: its binding and both component-name protocols, over four methods.
#pragma once

#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "uefi/protocol/component_name.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/driver_binding.h"

namespace lumvo::inline base {

// A driver is a constinit global of a class derived from this. Its names are English.
class Driver : public Implements<Driver, EFI_DRIVER_BINDING_PROTOCOL, EFI_COMPONENT_NAME_PROTOCOL,
                                 EFI_COMPONENT_NAME2_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "DRVR"_signature;
  static constexpr uint32_t kUsualVersion = 0x10;

  // On the image's handle, or for a second driver of the same image on a new one.
  Result<void> Install(EFI_HANDLE image);

  // The agent to open protocols as.
  EFI_HANDLE Handle() { return Interface()->DriverBindingHandle; }

 protected:
  // Of two drivers that support a controller, the higher version is asked first.
  explicit constexpr Driver(const CHAR16* name, uint32_t version = kUsualVersion)
      : Implements({}, {}, {}), name_(name), version_(version) {}
  ~Driver() = default;

  virtual Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) = 0;
  virtual Result<void> Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) = 0;

  // Removes the children; with none, leaves the controller.
  virtual Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) = 0;

  // The name of a controller that the driver manages or, if one is given, of that child of it; else null.
  virtual const CHAR16* ControllerName(EFI_HANDLE controller, EFI_HANDLE child) = 0;

 private:
  Result<void> StopController(EFI_HANDLE controller, size_t child_count, const EFI_HANDLE* children);
  template <class Names>
  Result<void> GetDriverName(AsciiText language, const CHAR16*& name);
  template <class Names>
  Result<void> GetControllerName(EFI_HANDLE controller, EFI_HANDLE child, AsciiText language, const CHAR16*& name);

  const CHAR16* name_;
  uint32_t version_;
};

// The usual Unload of a driver image: disconnects each of its bindings from everything, and removes it and its names.
EFI_STATUS UnloadDriverImage(EFI_HANDLE image);

}  // namespace lumvo::inline base
