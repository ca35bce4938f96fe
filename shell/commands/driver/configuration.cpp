// Has drivers configure their controllers and children, and then does what they ask for.
#include "shell/commands/driver/configuration.h"

#include "base/services/language.h"
#include "base/services/protocol.h"
#include "shell/commands/driver/commands.h"
#include "shell/lib/break.h"
#include "shell/lib/inspector/relations.h"
#include "shell/lib/prompt.h"

namespace lumvo::shell::commands::driver {
namespace {

using enum ConfigurationWork;
using Action = EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED;

// False after a break request.
bool WaitForEnterTo(Text what) {
  Print(kPressEnterTo, what);
  return AskUserResponse(PromptKind::kEnterContinue) && !IsBreakRequested();
}

void StopController(Combination target) {
  Ignore(BootServices().DisconnectController(target.controller, target.driver, target.child));
}

void PerformConfigurationAction(Combination target, Action action) {
  EFI_HANDLE drivers[] = {target.driver, nullptr};
  switch (action) {
    case EfiDriverConfigurationActionNone: return Print(kActionNone);
    case EfiDriverConfigurationActionStopController:
      Print(kActionStop);
      if (!WaitForEnterTo(u"stop controller")) return;
      StopController(target);
      return Print(kActionDone, u"stopped");
    case EfiDriverConfigurationActionRestartController:
      Print(kActionRestart, u"controller");
      if (!WaitForEnterTo(u"restart controller")) return;
      StopController(target);
      Ignore(BootServices().ConnectController(target.controller, drivers, nullptr, true));
      return Print(kActionDone, u"restarted");
    case EfiDriverConfigurationActionRestartPlatform:
      Print(kActionRestart, u"platform");
      if (WaitForEnterTo(u"restart platform")) RuntimeServices().ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  }
}

HandleList Narrowed(HandleList handles, EFI_HANDLE selected) {
  if (selected != nullptr) handles.EraseIf([selected](EFI_HANDLE handle) { return handle != selected; });
  return handles;
}

// The work on one driver.
class Configurator {
 public:
  Configurator(const ConfigurationRequest& request, EFI_HANDLE driver) : request_(request), driver_(driver) {}

  Result<void> Run() {
    TRY(OpenProtocol());
    const Combination& selection = request_.selection;
    if (request_.work == kSetOptions && selection.controller == nullptr) return SetOptions({driver_});
    for (const EFI_HANDLE controller : Narrowed(ListManagedControllers(driver_), selection.controller)) {
      if (selection.child == nullptr) TRY(Configure({driver_, controller}));
      if (selection.child == nullptr && !request_.all_children) continue;
      for (const EFI_HANDLE child : Narrowed(ListChildrenOfDriver(driver_, controller), selection.child)) {
        TRY(Configure({driver_, controller, child}));
      }
    }
    return failed_ ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  }

 private:
  Result<void> OpenProtocol() {
    protocol_ = ProtocolOn<EFI_DRIVER_CONFIGURATION2_PROTOCOL>(driver_).value_or(nullptr);
    const LanguageCodes codes = protocol_ == nullptr ? LanguageCodes::kIso6392 : LanguageCodes::kRfc4646;
    if (protocol_ == nullptr) protocol_ = ProtocolOn<EFI_DRIVER_CONFIGURATION_PROTOCOL>(driver_).value_or(nullptr);
    if (protocol_ == nullptr) return EFI_UNSUPPORTED;
    Result<AsciiString> language = PickBestLanguage(Languages(), codes, {request_.language, Languages()});
    if (!language) return Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, u"drvcfg", kLanguageFlag.name);
    language_ = std::move(*language);
    return {};
  }

  TerminatedAscii Languages() const { return protocol_->SupportedLanguages; }

  // Fails only for a break request.
  Result<void> Configure(Combination target) {
    TRY(CheckBreak());
    PrintTarget(target);
    switch (request_.work) {
      case kList: Print(u"\n"); break;
      case kSetOptions: failed_ |= !SetOptions(target); break;
      case kValidate: failed_ |= !Validate(target); break;
      case kForceDefaults: failed_ |= !ForceDefaults(target); break;
    }
    return {};
  }

  void PrintTarget(Combination target) const {
    const size_t driver = HandleToIndex(target.driver);
    if (target.controller == nullptr) return Print(kConfiguredDriver, driver, Languages());
    if (target.child == nullptr)
      return Print(kConfiguredController, driver, HandleToIndex(target.controller), Languages());
    Print(kConfiguredChild, driver, HandleToIndex(target.controller), HandleToIndex(target.child), Languages());
  }

  // The driver has the whole screen for its dialogue. Without a controller, what it asks for goes for all of them.
  Result<void> SetOptions(Combination target) {
    Action action = EfiDriverConfigurationActionNone;
    Ignore(ConOut().ClearScreen(&ConOut()));
    const EFI_STATUS status =
        protocol_->SetOptions(protocol_, target.controller, target.child, language_.CString(), &action);
    Ignore(ConOut().ClearScreen(&ConOut()));
    PrintTarget(target);
    if (EFI_ERROR(status)) return Fail(EFI_DEVICE_ERROR, kOptionsNotSet, status);
    Print(kOptionsSet);
    for (const EFI_HANDLE controller : Narrowed(ListManagedControllers(driver_), target.controller)) {
      if (!IsBreakRequested()) PerformConfigurationAction({driver_, controller, target.child}, action);
    }
    return {};
  }

  Result<void> Validate(Combination target) {
    const EFI_STATUS status = protocol_->OptionsValid(protocol_, target.controller, target.child);
    if (EFI_ERROR(status)) return Fail(EFI_DEVICE_ERROR, kOptionsNotValid, status);
    Print(kOptionsValid);
    return {};
  }

  Result<void> ForceDefaults(Combination target) {
    Action action = EfiDriverConfigurationActionNone;
    const EFI_STATUS status =
        protocol_->ForceDefaults(protocol_, target.controller, target.child, request_.default_type, &action);
    if (EFI_ERROR(status)) return Fail(EFI_DEVICE_ERROR, kDefaultsNotForced, status);
    Print(kDefaultsForced);
    PerformConfigurationAction(target, action);
    return {};
  }

  const ConfigurationRequest& request_;
  EFI_HANDLE driver_;
  EFI_DRIVER_CONFIGURATION2_PROTOCOL* protocol_ = nullptr;
  AsciiString language_;
  bool failed_ = false;
};

}  // namespace

Result<void> RunDriverConfiguration(ConfigurationRequest request) {
  if (request.work == kSetOptions && request.all_children && request.selection.child == nullptr) request.work = kList;
  if (request.work == kForceDefaults) Print(kForceDefaultsHeading, request.default_type);
  if (request.work == kValidate) Print(kValidateHeading);
  if (request.work == kSetOptions) Print(kSetOptionsHeading);

  const HandleList drivers = TRY(request.selection.DriversWith(kConfigurationProtocols));
  if (drivers.empty()) return EFI_NOT_FOUND;
  Result<void> last_failure;
  for (const EFI_HANDLE driver : drivers) {
    if (const Result<void> outcome = Configurator(request, driver).Run(); !outcome) last_failure = outcome;
    TRY(CheckBreak());
  }
  return last_failure;
}

}  // namespace lumvo::shell::commands::driver
