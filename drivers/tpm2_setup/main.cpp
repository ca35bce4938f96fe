// The entry of Tpm2Setup: records the TPM that the platform was configured with, keeps the settings variables sound,
// and installs the page. Unloading takes it down again.
#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/hii/config_validator.h"
#include "base/image/image.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "drivers/tpm2_setup/tpm2_form.h"
#include "pcd/client.h"
#include "uefi/lumvo/tpm_state.h"
#include "uefi/lumvo/variable_lock.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo {
namespace {

using namespace drivers::tpm2_setup;
using pcd::ReadPcd;

constinit Tpm2ConfigForm form;
constinit InstalledProtocols instance;

TpmDevice DetectTpmDevice() {
  const EFI_GUID instance_guid = ReadPcd(kPcdTpmInstance);
  if (instance_guid == Tpm20InstanceGuid) return kTpm20Device;
  if (instance_guid == Tpm12InstanceGuid) return kTpm12Device;
  return kNoTpmDevice;
}

// Failures here are not the page's: it shows what it found either way.
void RecordDevice(TpmDevice device) {
  if (!WriteVariable(kDeviceDetectionName, Tpm2ConfigFormsGuid, kStoredSetting, BytesOf(device))) {
    Ignore(DeleteVariable(kDeviceDetectionName, Tpm2ConfigFormsGuid));
  }
  Ignore(WriteVariable(kConfigurationName, Tpm2ConfigFormsGuid, kStoredSetting, BytesOf(device)));
  if (const auto* lock = FindProtocolInterface<ReadOnlyVariableRequestProtocol>()) {
    Ignore(lock->RequestToLock(lock, kDeviceDetectionName.CString(), &Tpm2ConfigFormsGuid));
  }
}

// A stored value that the form's options do not allow is replaced by the form's defaults; a missing one is made.
void KeepVersionValid() {
  const Result<Tcg2Version> stored = ReadVariable<Tcg2Version>(kVersionName, Tpm2ConfigFormsGuid);
  if (stored && OffersVersion(*stored)) return;  // What a boot after the first finds: the validator would agree.
  const Result<String> header =
      BuildConfigHeader(Tpm2ConfigFormsGuid, kVersionName, ConfigPathOf(form.driver_handle()));
  if (!header) return;
  if (stored && HiiConfigValidator(header->View(), EFI_HII_DEFAULT_CLASS_STANDARD, ValidatorAction::kValidate)) return;
  if (!stored && !WriteVariable(kVersionName, Tpm2ConfigFormsGuid, kStoredSetting, BytesOf(Tcg2Version{}))) return;
  Ignore(HiiConfigValidator(header->View(), EFI_HII_DEFAULT_CLASS_STANDARD, ValidatorAction::kApplyDefaults));
}

Result<void> Tpm2ConfigUnload(EFI_HANDLE /*image*/) {
  TRY(instance.Uninstall());
  return form.Unregister();
}

Result<void> Tpm2ConfigEntry() {
  TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->Unload = Function<Tpm2ConfigUnload>;
  if (ProtocolOn(ImageHandle(), Tpm2ConfigInstanceGuid)) return EFI_ALREADY_STARTED;
  instance = TRY(InstalledProtocols::Install(ImageHandle(), {ProtocolInterface(Tpm2ConfigInstanceGuid, &form)}));

  const TpmDevice device = DetectTpmDevice();
  form.Detect(device, FindProtocolInterface<EFI_TCG2_PROTOCOL>());
  RecordDevice(device);
  if (const Result<void> registered = form.Register(); !registered) {
    Ignore(instance.Uninstall());
    return registered;
  }
  KeepVersionValid();
  return {};
}

}  // namespace

EFI_STATUS Main() { return Tpm2ConfigEntry().Status(); }

}  // namespace lumvo
