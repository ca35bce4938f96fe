// ver: prints the versions of the shell and of the firmware.
#include "shell/commands/console/commands.h"
#include "uefi/protocol/shell.h"

namespace lumvo::shell::commands::console {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-s"}, {u"-terse"}, {u"-t"}, {u"-_pa"}};

void PrintFirmwareVersion() {
  const EFI_SYSTEM_TABLE& system = SystemTable();
  Print(kSupplierLine, u"Zentrik");
  Print(kFirmwareVersion, system.Hdr.Revision >> 16, system.Hdr.Revision & UINT16_MAX, system.FirmwareVendor,
        system.FirmwareRevision);
}

Result<void> PrintVersions(const Invocation& call) {
  const bool terse = call.HasFlag(u"-terse") || call.HasFlag(u"-t");
  if (terse && call.HasFlag(u"-s")) return call.Fail(EFI_INVALID_PARAMETER, kFlagsConflict, u"-t or -terse", u"-s");
  MoveToLineStart();
  if (call.HasFlag(u"-s")) {
    Print(kShortVersion, SHELL_MAJOR_VERSION, SHELL_MINOR_VERSION);
    return {};
  }
  Print(kShellVersion, u"Interactive", SHELL_MAJOR_VERSION, SHELL_MINOR_VERSION);
  if (!terse) PrintFirmwareVersion();
  return {};
}

Result<void> VerCommandHandler(const Invocation& call) {
  constexpr int kAddressBits = 64;
  const Result<void> outcome = PrintVersions(call);
  if (call.HasFlag(u"-_pa")) Print(u"%d\r\n", kAddressBits);
  return outcome;
}

}  // namespace

constinit const Command kVerCommand{u"ver", VerCommandHandler, kVerManual, kFlags, Exactly(0)};

}  // namespace lumvo::shell::commands::console
