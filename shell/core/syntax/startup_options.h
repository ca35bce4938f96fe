// The shell's own command line: its options, and the command to start with.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::core {

enum StartupOptionBits : uint16_t {
  kStartup = 0x001,
  kNoStartup = 0x002,
  kNoConsoleOut = 0x004,
  kNoConsoleIn = 0x008,
  kNoInterrupt = 0x010,
  kNoMap = 0x020,
  kNoVersion = 0x040,
  kDelay = 0x080,
  kExit = 0x100,
  kNoNest = 0x200,
};

struct StartupOptions {
  static constexpr uint64_t kDefaultDelay = 5;

  uint16_t option_bits = 0;
  uint64_t startup_delay = kDefaultDelay;  // In seconds.
  String start_command;                    // With its arguments.
  Text unknown_option;

  bool Has(StartupOptionBits option) const { return (option_bits & option) != 0; }

  // EFI_INVALID_PARAMETER for an unknown option, which is kept as a view of the argument.
  Result<void> ParseStartupOptions(std::span<const String> arguments);
};

// The load options begin with the image's name, so the stored options go behind their first word.
Result<String> CombineOptions(Text load_options, Text stored_options);

}  // namespace lumvo::shell::core
