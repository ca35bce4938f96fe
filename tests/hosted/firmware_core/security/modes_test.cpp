// The secure-boot modes: what each boot starts with, setup mode following PK at once, and the switches locked once
// an image from outside the firmware starts.
#include "firmware_core/security/modes.h"

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using firmware_core::security::CustomModeApplies;
using firmware_core::security::ModeSwitch;
using firmware_core::security::ModeSwitchOf;
using firmware_core::security::SecureBootModes;

// Setup mode depends on the PK alone. Secure boot needs both a PK and a stored enable of exactly
// 1; an absent value, 0 and 2 all leave it off.
TEST(SecureBootModes, FollowPkAndSecureBootEnableAtABootsStart) {
  const struct {
    bool pk;
    std::optional<uint8_t> enable;
    uint8_t setup_mode, secure_boot;
  } cases[] = {
      {false, std::nullopt, 1, 0},
      {false, 1, 1, 0},
      {true, std::nullopt, 0, 0},
      {true, 0, 0, 0},
      {true, 1, 0, 1},
      {true, 2, 0, 0},
  };
  for (const auto& test : cases) {
    const SecureBootModes modes = SecureBootModes::AtBootStart(test.pk, test.enable);
    // The 9 in the message stands for an absent value, and int() keeps the uint8_t from printing
    // as a character.
    EXPECT_EQ(modes.SetupMode(), test.setup_mode) << test.pk << " " << int(test.enable.value_or(9));
    EXPECT_EQ(modes.SecureBoot(), test.secure_boot) << test.pk << " " << int(test.enable.value_or(9));
    EXPECT_FALSE(modes.SwitchesLocked());
  }
  EXPECT_EQ(SecureBootModes::kCustomModeAtBootStart, 0);
}

TEST(SecureBootModes, ChangeSetupModeAtOnceAndSecureBootOnlyAtTheNextBoot) {
  SecureBootModes modes = SecureBootModes::AtBootStart(true, 1);
  // The argument says whether a PK is there after the change. Setup mode turns to 1 at once, while
  // secure boot keeps the value it had at boot start.
  modes.PkChanged(false);
  EXPECT_EQ(modes.SetupMode(), 1);
  EXPECT_EQ(modes.SecureBoot(), 1);
  modes.PkChanged(true);
  EXPECT_EQ(modes.SetupMode(), 0);
  // A new AtBootStart plays the next boot: with the PK gone, secure boot is 0 although the enable
  // is still 1.
  EXPECT_EQ(SecureBootModes::AtBootStart(false, 1).SecureBoot(), 0);
}

TEST(SecureBootModes, TakeSwitchWritesOnlyUntilAnOutsideImageStarts) {
  SecureBootModes modes = SecureBootModes::AtBootStart(true, 1);
  const uint8_t on = 1, off = 0, two = 2;
  // The first byte is a valid value, so only the size can be the reason for refusal.
  const uint8_t both[] = {1, 0};
  EXPECT_OK(modes.CheckSwitchWrite(0x03, BytesOf(on)));
  EXPECT_OK(modes.CheckSwitchWrite(0x03, BytesOf(off)));
  // No attributes and no data is a delete, which is allowed until the lock.
  EXPECT_OK(modes.CheckSwitchWrite(0, {}));
  EXPECT_EQ(modes.CheckSwitchWrite(0x03, BytesOf(two)).Status(), EFI_INVALID_PARAMETER);
  EXPECT_EQ(modes.CheckSwitchWrite(0x03, both).Status(), EFI_INVALID_PARAMETER);
  // 0x03 is non-volatile with boot-service access; 0x07 adds runtime access, which a switch may
  // not have.
  EXPECT_EQ(modes.CheckSwitchWrite(0x07, BytesOf(on)).Status(), EFI_INVALID_PARAMETER);
  modes.OutsideImageStarts();
  EXPECT_TRUE(modes.SwitchesLocked());
  // The same three writes that passed above are now refused, the delete included.
  EXPECT_EQ(modes.CheckSwitchWrite(0x03, BytesOf(on)).Status(), EFI_WRITE_PROTECTED);
  EXPECT_EQ(modes.CheckSwitchWrite(0x03, BytesOf(off)).Status(), EFI_WRITE_PROTECTED);
  EXPECT_EQ(modes.CheckSwitchWrite(0, {}).Status(), EFI_WRITE_PROTECTED);
  // The lock belongs to one boot: modes made anew start unlocked.
  EXPECT_FALSE(SecureBootModes::AtBootStart(true, 1).SwitchesLocked());
}

TEST(SecureBootModes, NameTheSwitchesAndApplyCustomModeInBootServicesOnly) {
  EXPECT_EQ(ModeSwitchOf(u"CustomMode", "C076EC0C-7028-4399-A072-71EE5C448B9F"_guid), ModeSwitch::kCustomMode);
  EXPECT_EQ(ModeSwitchOf(u"SecureBootEnable", "F0A30BC7-AF08-4556-99C4-001009C93A44"_guid),
            ModeSwitch::kSecureBootEnable);
  // The name alone does not make a switch; the GUID must match too.
  EXPECT_EQ(ModeSwitchOf(u"CustomMode", EFI_GLOBAL_VARIABLE), std::nullopt);
  EXPECT_TRUE(CustomModeApplies(1, false));
  // The second argument turns custom mode off whatever the switch holds. Otherwise only a stored 1
  // turns it on, and an absent value or 2 counts as off.
  EXPECT_FALSE(CustomModeApplies(1, true));
  EXPECT_FALSE(CustomModeApplies(0, false));
  EXPECT_FALSE(CustomModeApplies(std::nullopt, false));
  EXPECT_FALSE(CustomModeApplies(2, false));
}

}  // namespace
}  // namespace lumvo::tests
