// The secure-boot modes.
#include "firmware_core/security/modes.h"

namespace lumvo::firmware_core::security {

// Recognizes the two mode switches by name and vendor together, derives a boot's modes from the
// stored values, and judges writes of the switches.
std::optional<ModeSwitch> ModeSwitchOf(Text name, const EFI_GUID& vendor) {
  if (name == u"CustomMode" && vendor == kCustomModeVendor) return ModeSwitch::kCustomMode;
  if (name == u"SecureBootEnable" && vendor == kSecureBootEnableVendor) return ModeSwitch::kSecureBootEnable;
  return std::nullopt;
}

SecureBootModes SecureBootModes::AtBootStart(bool pk_enrolled, std::optional<uint8_t> secure_boot_enable) {
  SecureBootModes modes;
  modes.pk_enrolled_ = pk_enrolled;
  // A missing "SecureBootEnable" compares unequal to kModeOn, so it counts as off.
  modes.secure_boot_ = pk_enrolled && secure_boot_enable == kModeOn;
  return modes;
}

Result<void> SecureBootModes::CheckSwitchWrite(uint32_t attributes, Bytes data) const {
  if (switches_locked_) return EFI_WRITE_PROTECTED;
  // A delete could not pass the checks below, so it leaves here.
  if (attributes == 0 || data.empty()) return {};
  if (attributes != kModeSwitchAttributes || data.size() != 1 || data[0] > kModeOn) return EFI_INVALID_PARAMETER;
  return {};
}

}  // namespace lumvo::firmware_core::security
