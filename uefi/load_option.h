// What the boot manager's variables hold: load options and hot keys.
#pragma once

#include "uefi/types.h"

// The description, the file path list and the optional data follow.
struct [[gnu::packed]] EFI_LOAD_OPTION {
  uint32_t Attributes;
  uint16_t FilePathListLength;
};
static_assert(sizeof(EFI_LOAD_OPTION) == 6);

inline constexpr uint32_t LOAD_OPTION_ACTIVE = 0x00000001;
inline constexpr uint32_t LOAD_OPTION_FORCE_RECONNECT = 0x00000002;
inline constexpr uint32_t LOAD_OPTION_HIDDEN = 0x00000008;
inline constexpr uint32_t LOAD_OPTION_CATEGORY = 0x00001F00;
inline constexpr uint32_t LOAD_OPTION_CATEGORY_BOOT = 0x00000000;
inline constexpr uint32_t LOAD_OPTION_CATEGORY_APP = 0x00000100;

// As many EFI_INPUT_KEY follow as KeyData counts.
struct [[gnu::packed]] EFI_KEY_OPTION {
  uint32_t KeyData;
  uint32_t BootOptionCrc;
  uint16_t BootOption;
};
static_assert(sizeof(EFI_KEY_OPTION) == 10);

// The fields of KeyData.
inline constexpr uint32_t EFI_KEY_OPTION_REVISION_MASK = 0x000000FF;
inline constexpr uint32_t EFI_KEY_OPTION_SHIFT = 0x00000100;
inline constexpr uint32_t EFI_KEY_OPTION_CONTROL = 0x00000200;
inline constexpr uint32_t EFI_KEY_OPTION_ALT = 0x00000400;
inline constexpr uint32_t EFI_KEY_OPTION_LOGO = 0x00000800;
inline constexpr uint32_t EFI_KEY_OPTION_MENU = 0x00001000;
inline constexpr uint32_t EFI_KEY_OPTION_SYS_REQ = 0x00002000;
inline constexpr int EFI_KEY_OPTION_KEY_COUNT_SHIFT = 30;

// BootOptionSupport.
inline constexpr uint32_t EFI_BOOT_OPTION_SUPPORT_KEY = 0x00000001;
inline constexpr uint32_t EFI_BOOT_OPTION_SUPPORT_APP = 0x00000002;
inline constexpr uint32_t EFI_BOOT_OPTION_SUPPORT_COUNT = 0x00000300;
