// The half of drvcfg that works through the drivers' own configuration protocols.
#pragma once

#include "shell/commands/driver/arguments.h"

namespace lumvo::shell::commands::driver {

enum class ConfigurationWork : uint8_t { kList, kSetOptions, kValidate, kForceDefaults };

struct ConfigurationRequest {
  ConfigurationWork work = ConfigurationWork::kList;
  uint32_t default_type = 0;
  AsciiText language;
  Combination selection;
  bool all_children = false;
};

// Goes on after a failure, and gives the last one. EFI_NOT_FOUND when no driver can be configured, EFI_UNSUPPORTED when
// the selected one cannot.
Result<void> RunDriverConfiguration(ConfigurationRequest request);

}  // namespace lumvo::shell::commands::driver
