// The driver frame.
#include "base/services/driver.h"

namespace lumvo::inline base {
namespace {

template <class Names>
constexpr TerminatedAscii kEnglish = "en";
template <>
constexpr TerminatedAscii kEnglish<EFI_COMPONENT_NAME_PROTOCOL> = "eng";

// The language must be the one the protocol lists, whole: "en-US" is another language than "en", and the older
// protocol's three-letter "eng" is never "en".
template <class Names>
Result<void> CheckLanguage(AsciiText language) {
  return language == kEnglish<Names> ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

Result<void> UninstallIfPresent(EFI_HANDLE handle, const EFI_GUID& protocol) {
  const auto interface = ProtocolOn(handle, protocol);
  return interface ? BootServices().UninstallProtocolInterface(handle, &protocol, *interface) : EFI_SUCCESS;
}

}  // namespace

Result<void> Driver::Install(EFI_HANDLE image) {
  using Names = EFI_COMPONENT_NAME_PROTOCOL;
  using Names2 = EFI_COMPONENT_NAME2_PROTOCOL;
  *Interface() = {
      .Supported = Method<&Driver::Supported>,
      .Start = Method<&Driver::Start>,
      .Stop = Method<&Driver::StopController>,
      .Version = version_,
      .ImageHandle = image,
      .DriverBindingHandle = HasProtocol(image, EFI_DRIVER_BINDING_PROTOCOL::kGuid) ? nullptr : image,
  };
  *Interface<Names>() = {Method<&Driver::GetDriverName<Names>>, Method<&Driver::GetControllerName<Names>>,
                         kEnglish<Names>.CString()};
  *Interface<Names2>() = {Method<&Driver::GetDriverName<Names2>>, Method<&Driver::GetControllerName<Names2>>,
                          kEnglish<Names2>.CString()};
  Interface()->DriverBindingHandle =
      TRY(InstallForGood(Handle(), {Interface(), Interface<Names>(), Interface<Names2>()}));
  return {};
}

Result<void> Driver::StopController(EFI_HANDLE controller, size_t child_count, const EFI_HANDLE* children) {
  if (child_count != 0 && children == nullptr) return EFI_INVALID_PARAMETER;
  return Stop(controller, {children, child_count});
}

template <class Names>
Result<void> Driver::GetDriverName(AsciiText language, const CHAR16*& name) {
  TRY(CheckLanguage<Names>(language));
  name = name_;
  return {};
}

template <class Names>
Result<void> Driver::GetControllerName(EFI_HANDLE controller, EFI_HANDLE child, AsciiText language,
                                       const CHAR16*& name) {
  if (controller == nullptr) return EFI_INVALID_PARAMETER;
  TRY(CheckLanguage<Names>(language));
  const CHAR16* found = ControllerName(controller, child);
  if (found == nullptr) return EFI_UNSUPPORTED;
  name = found;
  return {};
}

EFI_STATUS UnloadDriverImage(EFI_HANDLE image) {
  const auto handles = TRY(ListAllHandles());
  for (EFI_HANDLE handle : handles) {
    const auto binding = ProtocolOn<EFI_DRIVER_BINDING_PROTOCOL>(handle);
    if (!binding || (*binding)->ImageHandle != image) continue;
    EFI_HANDLE driver = (*binding)->DriverBindingHandle;
    for (EFI_HANDLE controller : handles) Ignore(BootServices().DisconnectController(controller, driver, nullptr));
    TRY(UninstallIfPresent(driver, EFI_DRIVER_BINDING_PROTOCOL::kGuid));
    TRY(UninstallIfPresent(driver, EFI_COMPONENT_NAME_PROTOCOL::kGuid));
    TRY(UninstallIfPresent(driver, EFI_COMPONENT_NAME2_PROTOCOL::kGuid));
  }
  return EFI_SUCCESS;
}

}  // namespace lumvo::inline base
