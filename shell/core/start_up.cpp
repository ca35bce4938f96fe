// The banner, the read-only variables, the start command and the start-up script.
#include "shell/core/start_up.h"

#include "shell/core/console/core.texts.h"
#include "shell/core/line_runner.h"
#include "shell/core/script_interpreter.h"
#include "shell/core/syntax/arguments.h"
#include "shell/lib/aliases.h"
#include "shell/lib/environment.h"
#include "shell/lib/files.h"
#include "shell/lib/images.h"
#include "shell/lib/paths.h"
#include "shell/lib/registry.h"
#include "shell/lib/script.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::core {
namespace {

constexpr Text kStartupScript = u"startup.nsh";
constexpr size_t kMicrosecondsPerSecond = 1'000'000;

uint32_t UefiMajorVersion() { return SystemTable().Hdr.Revision >> 16; }
uint32_t UefiMinorVersion() { return SystemTable().Hdr.Revision & UINT16_MAX; }

Result<void> PublishVersion(Text name, uint32_t major, uint32_t minor) {
  return SetEnvironmentValue(name, TRY(FormatText(u"%d.%d", major, minor)));
}

Result<void> RunStartCommand(const StartupOptions& options) {
  const LineOutcome outcome = RunCommandLine(options.start_command);
  const EFI_STATUS status = outcome.command != EFI_SUCCESS ? outcome.command : outcome.line.Status();
  if (options.Has(kExit) && !PendingExit().requested) ToggleExitRequest(BatchIsActive(), std::to_underlying(status));
  return outcome.line;
}

// Whether the script is to run.
bool CountDown(const StartupOptions& options) {
  EFI_INPUT_KEY key{};
  Ignore(ConOut().EnableCursor(&ConOut(), false));
  for (uint64_t seconds = options.startup_delay; seconds > 0; --seconds) {
    MoveToLineStart();
    Print(kCountdown, seconds);
    Ignore(BootServices().Stall(kMicrosecondsPerSecond));
    if (!options.Has(kNoConsoleIn) && ConIn().ReadKeyStroke(&ConIn(), &key) == EFI_SUCCESS) break;
  }
  Print(kLineEnd);
  Ignore(ConOut().EnableCursor(&ConOut(), true));
  return key != EFI_INPUT_KEY{SCAN_ESC, CHAR_NULL};
}

Result<String> FindScriptBesideShell() {
  const DevicePath shell = TRY(DevicePathOfImage(*TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))));
  const String shell_file = TRY(GetFilePathFromDevicePathService(shell));
  TRY(SetEnvironmentValue(u"homefilesystem", MappingOf(shell_file)));
  String script = TRY(JoinPath(TrimLastPathItem(shell_file), kStartupScript));
  TRY(IsFilePath(script));
  return script;
}

Result<void> RunStartupScript() {
  Result<String> script = FindScriptBesideShell();
  if (!script) script = FindFileAlongPath(kStartupScript);
  if (!script) return {};
  return InterpretScriptFile(TRY(MakeFullPath(*script)), {});
}

}  // namespace

Result<Vector<String>> ReadOwnArguments() {
  const EFI_LOADED_IMAGE_PROTOCOL* image = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()));
  const size_t size = image->LoadOptions == nullptr ? 0 : image->LoadOptionsSize;
  const String load_options = TRY(String::FromBytes(BytesAt(image->LoadOptions, size)));
  const Result<StoredText> stored = ReadStoredText(u"ShellOpt", kShellEnvironmentGuid);
  return BuildArgumentVector(TRY(CombineOptions(load_options, stored ? stored->text.View() : Text())));
}

void PrintBanner() {
  MoveToLineStart();
  Print(kShellVersion, u"Interactive", SHELL_MAJOR_VERSION, SHELL_MINOR_VERSION);
  Print(kSupplier, u"Zentrik");
  Print(kFirmwareVersion, UefiMajorVersion(), UefiMinorVersion(), SystemTable().FirmwareVendor,
        SystemTable().FirmwareRevision);
}

Result<void> PublishDescription() {
  for (const auto& [alias, command_text] : BuiltInAliases()) {
    Ignore(WriteAliasVariable(command_text, alias, Lifetime::kVolatile));
  }
  Ignore(SetEnvironmentValue(u"profiles", ProfileNames()));
  Ignore(SetEnvironmentValue(u"uefishellsupport", u"3"));
  Ignore(PublishVersion(u"uefishellversion", SHELL_MAJOR_VERSION, SHELL_MINOR_VERSION));
  return PublishVersion(u"uefiversion", UefiMajorVersion(), UefiMinorVersion());
}

Result<void> RunStartCommandOrScript(const StartupOptions& options) {
  if (!options.Has(kStartup) && !options.start_command.empty()) return RunStartCommand(options);
  if (!options.Has(kStartup) && options.Has(kNoStartup)) return {};
  return CountDown(options) ? RunStartupScript() : EFI_SUCCESS;
}

}  // namespace lumvo::shell::core
