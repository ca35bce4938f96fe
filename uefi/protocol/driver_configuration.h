// Driver Configuration: a driver's own dialogue for the options of the controllers that it manages.
#pragma once

#include "uefi/types.h"

enum EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED : uint32_t {
  EfiDriverConfigurationActionNone,
  EfiDriverConfigurationActionStopController,
  EfiDriverConfigurationActionRestartController,
  EfiDriverConfigurationActionRestartPlatform,
};

// Languages are RFC 4646 tags.
struct EFI_DRIVER_CONFIGURATION2_PROTOCOL {
  static constexpr EFI_GUID kGuid = "BFD7DC1D-24F1-40D9-82E7-2E09BB6B4EBE"_guid;

  EFI_STATUS (*SetOptions)(EFI_DRIVER_CONFIGURATION2_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE child,
                           const char* language, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED* action_required);
  EFI_STATUS (*OptionsValid)(EFI_DRIVER_CONFIGURATION2_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE child);
  EFI_STATUS (*ForceDefaults)(EFI_DRIVER_CONFIGURATION2_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE child,
                              uint32_t default_type, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED* action_required);
  const char* SupportedLanguages;
};
static_assert(sizeof(EFI_DRIVER_CONFIGURATION2_PROTOCOL) == 32);

// The older form: the same members, with ISO 639-2 codes as languages.
struct EFI_DRIVER_CONFIGURATION_PROTOCOL : EFI_DRIVER_CONFIGURATION2_PROTOCOL {
  static constexpr EFI_GUID kGuid = "107A772B-D5E1-11D4-9A46-0090273FC14D"_guid;
};
