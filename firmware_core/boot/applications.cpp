// Finds the shell and setup in the firmware volume, keeps a boot option for the shell, and starts setup.
#include "firmware_core/boot/applications.h"

#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "boot/automatic_options.h"
#include "boot/option_store.h"
#include "uefi/lumvo/application_files.h"
#include "uefi/protocol/firmware_volume2.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::firmware_core::boot {
namespace {

using namespace lumvo::boot;

// EFI_NOT_FOUND when the volume has no such file.
Result<DevicePath> PathOfOwnFile(const EFI_GUID& name) {
  EFI_HANDLE device = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->DeviceHandle;
  auto* volume = TRY(ProtocolOn<EFI_FIRMWARE_VOLUME2_PROTOCOL>(device));
  size_t size = 0;
  EFI_FV_FILETYPE type{};
  EFI_FV_FILE_ATTRIBUTES attributes{};
  uint32_t authentication = 0;
  TRY(volume->ReadFile(volume, &name, nullptr, &size, &type, &attributes, &authentication));
  const DevicePathView volume_path = TRY(DevicePathOfHandle(device));
  return DevicePathBuilder()
      .Append(volume_path)
      .AppendNode(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH{.FvFileName = name})
      .Finish();
}

// By its file alone, since the user may have renamed it.
bool StartsShell(const LoadOptionRecord& option) {
  const auto file = option.file_path.View().Find<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH>();
  return file && BytesEqual(file->Tail(), BytesOf(kShellFileGuid));
}

Result<void> AppendShellOption() {
  const DevicePath path = TRY(PathOfOwnFile(kShellFileGuid));
  auto option = TRY(InitLoadOptionRecord(kLoadOptionNumberUnassigned, LoadOptionKind::kBoot, LOAD_OPTION_ACTIVE,
                                         u"UEFI Shell", path));
  return AppendLoadOption(option);
}

Result<void> MoveToEndOfBootOrder(uint16_t number) {
  OptionOrder order = TRY(ReadOptionOrder(LoadOptionKind::kBoot));
  uint16_t* entry = std::find(order.begin(), order.end(), number);
  if (entry == order.end() || order.back() == number) return {};
  std::rotate(entry, entry + 1, order.end());
  return WriteOptionOrder(LoadOptionKind::kBoot, order);
}

}  // namespace

Result<void> RunSetup() {
  const DevicePath path = TRY(PathOfOwnFile(BootSetupAppFileGuid));
  EFI_HANDLE image = nullptr;
  TRY(BootServices().LoadImage(true, ImageHandle(), path.Raw(), nullptr, 0, &image));
  return BootServices().StartImage(image, nullptr, nullptr);
}

void RefreshBootOptions() {
  const auto before = ReadOrderedOptions(LoadOptionKind::kBoot);
  RefreshAutoBootOptions();
  if (!before) return;
  if (before->FindIf(StartsShell) == nullptr) {
    Ignore(AppendShellOption());
  } else if (StartsShell(before->back())) {
    Ignore(MoveToEndOfBootOrder(static_cast<uint16_t>(before->back().number)));
  }
}

}  // namespace lumvo::firmware_core::boot
