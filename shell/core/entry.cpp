// Sets the shell up step by step; its owners take it down again in the opposite order.
#include "shell/core/entry.h"

#include "base/containers/scope_exit.h"
#include "shell/core/argument_vector.h"
#include "shell/core/console/break_keys.h"
#include "shell/core/console/core.texts.h"
#include "shell/core/console/file_consoles.h"
#include "shell/core/console/line_editor.h"
#include "shell/core/installation.h"
#include "shell/core/line_runner.h"
#include "shell/core/prompt_loop.h"
#include "shell/core/start_up.h"
#include "shell/core/state.h"
#include "shell/lib/collation.h"
#include "shell/lib/environment.h"
#include "shell/lib/inspector/guid_names.h"
#include "shell/lib/mappings.h"
#include "shell/lib/registry.h"
#include "shell/lib/script.h"
#include "shell/lib/special_files.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::core {
namespace {

constexpr EFI_GUID kCoreStringsGuid = "7C04A583-9E3E-4F1C-AD65-E05268D0B4D1"_guid;

// Every shell writes these into the one store as it starts, so a nested one puts its caller's values back.
constexpr Text kOwnVariables[] = {kCurrentDirectoryVariable, kSearchPathVariable, u"nonesting"};

class Shell {
 public:
  Shell() = default;
  Shell(const Shell&) = delete;
  ~Shell();

  Result<void> Run() {
    TRY(TakeOverConsole());
    TRY(InstallProtocols());
    TRY(ReadOptions());
    TRY(SetUpEnvironment());
    if (!options_.Has(kNoVersion)) PrintBanner();
    if (!options_.Has(kNoMap)) Ignore(DispatchCommandLine(u"map"));
    TRY(PublishDescription());
    TRY(SetUpKeys());
    TRY(RunStartCommandOrScript(options_));
    if (options_.Has(kExit) || options_.Has(kNoConsoleIn) || PendingExit().requested) return {};
    return RunPromptLoop(recorder_);
  }

 private:
  Result<void> TakeOverConsole();
  Result<void> InstallProtocols();
  Result<void> ReadOptions();
  Result<void> SetUpEnvironment();
  Result<void> SetUpKeys();

  ConsoleRecorder recorder_;
  StdInFile keyboard_{recorder_};
  ArgumentVector arguments_{OwnParameters()};
  StartupOptions options_;
  ShellInstallation installation_;
  BreakKeys break_keys_;
  std::optional<FileTextIn> no_input_;
  EnvironmentList callers_variables_;
};

Result<void> Shell::TakeOverConsole() {
  TRY(ConOut().ClearScreen(&ConOut()));
  Ignore(BootServices().SetWatchdogTimer(0, 0, 0, nullptr));
  TRY(recorder_.Begin());
  Ignore(recorder_.EnableCursor(true));
  return texts.Register(kCoreStringsGuid, ImageHandle()) ? EFI_SUCCESS : EFI_NOT_STARTED;
}

Result<void> Shell::InstallProtocols() {
  TRY(arguments_.Set(TRY(ReadOwnArguments())));
  TRY(installation_.InstallParameters(keyboard_.Interface()));
  return installation_.InstallShellProtocol();
}

Result<void> Shell::ReadOptions() {
  const Result<void> parsed = options_.ParseStartupOptions(arguments_.Arguments());
  if (parsed.Status() == EFI_INVALID_PARAMETER) Print(kIncorrectArgument, options_.unknown_option);
  if (options_.Has(kNoConsoleOut)) recorder_.RefuseOutput();
  state.no_nest = options_.Has(kNoNest);
  if (state.no_nest) AllowNoNestingChanges();
  return parsed;
}

Result<void> Shell::SetUpEnvironment() {
  TRY(ReloadEnvironment());
  for (const Text name : state.root_shell ? std::span<const Text>() : kOwnVariables) {
    EnvironmentEntry saved{TRY(String::From(name)), {}, 0};
    Result<String> value = ReadEnvVariable(name, &saved.attributes);
    if (value.Status() != EFI_NOT_FOUND) saved.value = TRY(std::move(value));
    TRY(callers_variables_.Append(std::move(saved)));
  }
  if (const Result<void> mapped = EstablishInitialMappings(); mapped.Status() != EFI_NOT_FOUND) TRY(mapped);
  if (const Result<String> directory = QueryCurrentDir()) Ignore(SetCurDirService(std::nullopt, *directory));
  Ignore(SetEnvironmentValue(u"nonesting", state.no_nest ? u"True" : u"False"));
  return {};
}

Result<void> Shell::SetUpKeys() {
  if (!options_.Has(kNoInterrupt)) TRY(break_keys_.RegisterBreakKeys(kBreakKey));
  return options_.Has(kNoConsoleIn) ? no_input_.emplace(NulFile()).Begin() : break_keys_.RegisterBreakKeys(kHaltKey);
}

Shell::~Shell() {
  if (state.root_shell) Ignore(SetEnvironmentValue(kCurrentDirectoryVariable, {}));
  for (const auto& [name, value, attributes] : callers_variables_) {
    Ignore(SetEnvironmentValue(name, value, LifetimeOf(attributes)));
  }
}

void FreeLists() {
  state = {};
  texts.Unregister();
  UnregisterCommandSets();
  FreeEnvironmentList();
  RemoveAllMappings();
  FreeInspector();
}

}  // namespace

EFI_STATUS ShellMainEntry(std::span<const CommandSet* const> command_sets) {
  const ScopeExit free_lists([] { FreeLists(); });
  TRY(SelectCollationProtocol());
  for (const CommandSet* set : command_sets) Ignore(RegisterCommandSet(*set));
  const Result<void> outcome = TRY(MakeBox<Shell>())->Run();
  return PendingExit().requested ? EFI_STATUS{PendingExit().code} : outcome.Status();
}

}  // namespace lumvo::shell::core
