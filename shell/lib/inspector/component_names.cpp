// Asks the component-name protocols, and the firmware volumes.
#include "shell/lib/inspector/component_names.h"

#include "base/device_path/handles.h"
#include "base/services/language.h"
#include "base/services/protocol.h"
#include "shell/lib/inspector/relations.h"
#include "uefi/protocol/component_name.h"
#include "uefi/protocol/firmware_volume2.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::shell::inline lib {
namespace {

// Without a controller, the driver's own name.
template <class Names>
Result<String> AskForName(EFI_HANDLE driver, EFI_HANDLE controller, EFI_HANDLE child, AsciiText requested) {
  constexpr auto kCodes =
      std::same_as<Names, EFI_COMPONENT_NAME_PROTOCOL> ? LanguageCodes::kIso6392 : LanguageCodes::kRfc4646;
  Names* names = TRY(ProtocolOn<Names>(driver));
  const AsciiString language = TRY(PickPlatformLanguage(TerminatedAscii(names->SupportedLanguages), requested, kCodes));
  const CHAR16* name = nullptr;
  TRY(controller == nullptr ? names->GetDriverName(names, language.CString(), &name)
                            : names->GetControllerName(names, controller, child, language.CString(), &name));
  if (name == nullptr) return EFI_NOT_FOUND;
  return String::From(name);
}

Result<String> ComponentName(EFI_HANDLE driver, EFI_HANDLE controller, EFI_HANDLE child, AsciiText language) {
  if (auto name = AskForName<EFI_COMPONENT_NAME2_PROTOCOL>(driver, controller, child, language)) return name;
  return AskForName<EFI_COMPONENT_NAME_PROTOCOL>(driver, controller, child, language);
}

Result<String> NameFromDriversOf(EFI_HANDLE controller, EFI_HANDLE child, AsciiText language) {
  for (const EFI_HANDLE driver : ListManagingDrivers(controller)) {
    if (Result<String> name = ComponentName(driver, controller, child, language)) return name;
  }
  return EFI_NOT_FOUND;
}

Result<String> ComponentNameOfDevice(EFI_HANDLE device, AsciiText language) {
  if (Result<String> name = NameFromDriversOf(device, nullptr, language)) return name;
  for (const EFI_HANDLE parent : ListParentControllers(device)) {
    if (Result<String> name = NameFromDriversOf(parent, device, language)) return name;
  }
  return EFI_NOT_FOUND;
}

Result<String> ReadUserInterfaceName(EFI_FIRMWARE_VOLUME2_PROTOCOL& volume, EFI_GUID file) {
  void* section = nullptr;
  size_t size = 0;
  uint32_t authentication = 0;
  TRY(volume.ReadSection(&volume, &file, EFI_SECTION_USER_INTERFACE, 0, &section, &size, &authentication));
  return String::FromBytes(Buffer::Adopt(static_cast<uint8_t*>(section), size));
}

}  // namespace

Result<String> DriverNameOf(EFI_HANDLE driver, AsciiText language) {
  return ComponentName(driver, nullptr, nullptr, language);
}

Result<String> GetDeviceNameService(EFI_HANDLE device, EFI_SHELL_DEVICE_NAME_FLAGS flags, AsciiText language) {
  if (device == nullptr || (flags & kAnyDeviceName) == 0) return EFI_INVALID_PARAMETER;
  if ((flags & EFI_DEVICE_NAME_USE_COMPONENT_NAME) != 0) {
    if (Result<String> name = ComponentNameOfDevice(device, language)) return name;
  }
  const Result<DevicePathView> path = DevicePathOfHandle(device);
  if ((flags & EFI_DEVICE_NAME_USE_DEVICE_PATH) == 0 || !path) return EFI_NOT_FOUND;
  return DevicePathToTextString(*path, true, true);
}

Result<String> ImageNameOfHandle(EFI_HANDLE image) {
  const auto* loaded = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image));
  return DevicePathToTextString(TRY(DevicePathView::From(loaded->FilePath)), true, true);
}

Result<String> FirmwareFileNameOf(EFI_HANDLE image) {
  const auto* loaded = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image));
  auto* volume = TRY(ProtocolOn<EFI_FIRMWARE_VOLUME2_PROTOCOL>(loaded->DeviceHandle));
  for (const DevicePathNode node : TRY(DevicePathView::From(loaded->FilePath))) {
    const auto* file = node.As<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH>();
    if (file == nullptr) continue;
    if (Result<String> name = ReadUserInterfaceName(*volume, file->FvFileName)) return name;
  }
  return EFI_NOT_FOUND;
}

Result<String> ShortImageNameOf(EFI_HANDLE image) {
  if (Result<String> name = FirmwareFileNameOf(image)) return name;
  return ImageNameOfHandle(image);
}

}  // namespace lumvo::shell::inline lib
