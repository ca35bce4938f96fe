// Secure boot in the image services. The decision is firmware_core/security's; here it gets the keys from the
// variables, the image's digests and the signatures' checks from the runtime crypto driver.
#include "firmware_core/dxe/image_checks.h"

#include <algorithm>

#include "base/crypto/service/crypto_service.h"
#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "firmware_core/dxe/volumes.h"
#include "firmware_core/security/image_verification.h"
#include "uefi/signature_lists.h"

namespace lumvo::firmware_core::dxe {
namespace {

using crypto::CryptoService;
using security::ImageVerdict;

bool SecureBootIsOn() {
  const auto secure_boot = ReadVariable<uint8_t>(u"SecureBoot", EFI_GLOBAL_VARIABLE);
  return secure_boot && *secure_boot == 1;
}

// A key variable that is not there holds no lists.
Result<Buffer> ReadKeys(TerminatedText name) {
  Result<Buffer> keys = ReadVariableToPool(name, EFI_IMAGE_SECURITY_DATABASE_GUID);
  if (!keys && keys.error() == EFI_NOT_FOUND) return Buffer();
  return keys;
}

Result<ImageVerdict> Verify(Bytes file, Buffer& authority) {
  const Buffer db = TRY(ReadKeys(u"db"));
  const Buffer dbx = TRY(ReadKeys(u"dbx"));
  // Without the driver nothing can be checked, so nothing is let in.
  const auto crypto = CryptoService::Locate();
  if (!crypto) return ImageVerdict::kUnauthorised;
  // Which entry let the image in costs a check of each certificate alone, for measured boot only.
  return security::DecideImageFileLoad(file, db, dbx, *crypto, HasOutsideImageWatcher() ? &authority : nullptr);
}

}  // namespace

bool IsFromOwnVolume(std::optional<DevicePathView> path, Bytes source) {
  if (!path) return false;
  const auto match = LocateDevicePath(EFI_FIRMWARE_VOLUME2_PROTOCOL::kGuid, *path);
  if (!match || match->remaining.empty()) return false;
  const auto* file_node = match->remaining.First().As<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH>();
  if (file_node == nullptr || !match->remaining.After(match->remaining.First()).empty()) return false;
  const auto interface = ProtocolOn<EFI_FIRMWARE_VOLUME2_PROTOCOL>(match->handle);
  if (!interface) return false;
  // The table itself must be one of the core's: another driver may install a volume of its own on any handle.
  const Volume* volume = nullptr;
  for (const Volume& own : Volume::All()) {
    if (const_cast<Volume&>(own).Interface() == *interface) volume = &own;
  }
  if (volume == nullptr) return false;
  const FirmwareFile* file = volume->FindFile(file_node->FvFileName);
  if (file == nullptr) return false;
  if (source.data() == nullptr) return true;
  const auto image = volume->FindSection(*file, EFI_SECTION_PE32);
  return image && std::ranges::equal(image->data, source);
}

EFI_STATUS CheckOutsideImage(Bytes file, Buffer& authority) {
  if (!SecureBootIsOn()) return EFI_SUCCESS;
  switch (TRY(Verify(file, authority))) {
    case ImageVerdict::kAllowed: return EFI_SUCCESS;
    case ImageVerdict::kRevoked: return EFI_ACCESS_DENIED;
    case ImageVerdict::kUnauthorised: break;
  }
  return EFI_SECURITY_VIOLATION;
}

constinit OutsideImageWatcher outside_image_watcher = nullptr;

void WatchOutsideImages(OutsideImageWatcher watcher) { outside_image_watcher = watcher; }

bool HasOutsideImageWatcher() { return outside_image_watcher != nullptr; }

void TellOutsideImageWatcher(const OutsideImage& image) {
  if (outside_image_watcher != nullptr) outside_image_watcher(image);
}

void LockModeSwitches() {
  if (auto* lock = FindProtocolInterface<SecureBootSwitchLockProtocol>()) Ignore(lock->LockModeSwitches());
}

}  // namespace lumvo::firmware_core::dxe
