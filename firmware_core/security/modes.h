// The secure-boot modes as a small state: what "SetupMode", "SecureBoot" and "CustomMode" read, when custom mode
// applies, and who may still write "CustomMode" and "SecureBootEnable".
#pragma once

#include <optional>

#include "base/text/text.h"
#include "uefi/runtime_services.h"

namespace lumvo::firmware_core::security {

inline constexpr EFI_GUID kCustomModeVendor = "C076EC0C-7028-4399-A072-71EE5C448B9F"_guid;
inline constexpr EFI_GUID kSecureBootEnableVendor = "F0A30BC7-AF08-4556-99C4-001009C93A44"_guid;

// The two switches that the setup pages write, non-volatile and for boot services only, one byte of 0 or 1.
enum class ModeSwitch : uint8_t { kCustomMode, kSecureBootEnable };
inline constexpr uint32_t kModeSwitchAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

std::optional<ModeSwitch> ModeSwitchOf(Text name, const EFI_GUID& vendor);

// The modes' volatile, read-only variables, each one byte.
inline constexpr uint8_t kModeOff = 0;
inline constexpr uint8_t kModeOn = 1;

class SecureBootModes {
 public:
  // At each boot's start: secure boot is on when a PK is enrolled and "SecureBootEnable" reads 1, and custom mode
  // is left, so that no boot inherits unsigned key writes from the one before.
  static SecureBootModes AtBootStart(bool pk_enrolled, std::optional<uint8_t> secure_boot_enable);

  uint8_t SetupMode() const { return pk_enrolled_ ? kModeOff : kModeOn; }
  uint8_t SecureBoot() const { return secure_boot_ ? kModeOn : kModeOff; }
  // What "CustomMode" is set to at the boot's start.
  static constexpr uint8_t kCustomModeAtBootStart = kModeOff;

  // A PK written or deleted changes setup mode at once; secure boot follows at the next boot's start.
  void PkChanged(bool pk_enrolled) { pk_enrolled_ = pk_enrolled; }

  // The first image from outside the firmware's volumes starts: from then until reset the switches are locked, so
  // that no loader or option ROM opens unsigned key writes or turns secure boot off.
  void OutsideImageStarts() { switches_locked_ = true; }
  bool SwitchesLocked() const { return switches_locked_; }

  // EFI_WRITE_PROTECTED once locked; EFI_INVALID_PARAMETER for other attributes or a value other than one byte of
  // 0 or 1. A delete (no attributes or no data) passes while the switches are open.
  Result<void> CheckSwitchWrite(uint32_t attributes, Bytes data) const;

 private:
  bool pk_enrolled_ = false;
  bool secure_boot_ = false;
  bool switches_locked_ = false;
};

// Custom mode lets key writes go unsigned and unstamped, but only while boot services run.
constexpr bool CustomModeApplies(std::optional<uint8_t> custom_mode, bool at_runtime) {
  return !at_runtime && custom_mode == kModeOn;
}

}  // namespace lumvo::firmware_core::security
