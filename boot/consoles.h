// Connects the consoles that the console variables name, and puts them in the system table.
#pragma once

#include "boot/paths.h"

namespace lumvo::boot {

struct ConsoleKind {
  TerminatedText variable;          // The devices in use.
  TerminatedText devices_variable;  // The devices that could be.
};

inline constexpr ConsoleKind kConsoleInput{u"ConIn", u"ConInDev"};
inline constexpr ConsoleKind kConsoleOutput{u"ConOut", u"ConOutDev"};
inline constexpr ConsoleKind kStandardError{u"ErrOut", u"ErrOutDev"};

// A device that cannot be connected is removed from the variable. EFI_UNSUPPORTED without the variable, and
// EFI_NOT_FOUND when none of its devices was connected.
Result<void> AttachConsoleVariableDevices(const ConsoleKind& kind);

// EFI_DEVICE_ERROR when no console of any kind could be connected.
Result<void> ConnectConsoleDevices();

// The consoles, then everything else, then the consoles that only now can be reached.
Result<void> ConnectEveryController();

}  // namespace lumvo::boot
