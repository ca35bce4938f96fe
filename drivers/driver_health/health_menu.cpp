// Builds the two health pages from the drivers' health records, and acts on the line that the user chooses.
#include "drivers/driver_health/health_menu.h"

#include "base/hii/package_list.h"
#include "base/hii/registered_forms.h"
#include "base/print/format.h"
#include "boot/component_name.h"
#include "boot/paths.h"
#include "drivers/driver_health/driver_health.texts.h"
#include "uefi/protocol/driver_health.h"

namespace lumvo::drivers::driver_health {
namespace {

using boot::DriverHealthRecord;

// Prompts and helps are cut there.
constexpr size_t kTextCapacity = 512;

template <class Names>
Result<String> DriverNameThrough(EFI_HANDLE driver) {
  const auto [names, language] = TRY(boot::OpenComponentNameWithLanguage<Names>(driver));
  const CHAR16* name = nullptr;
  TRY(names->GetDriverName(names, language.CString(), &name));
  return String::From(TerminatedText(name));
}

TextId StatusText(EFI_DRIVER_HEALTH_STATUS status) {
  switch (status) {
    case EfiDriverHealthStatusRepairRequired: return kRepairRequired;
    case EfiDriverHealthStatusConfigurationRequired: return kConfigurationRequired;
    case EfiDriverHealthStatusFailed: return kFailed;
    case EfiDriverHealthStatusReconnectRequired: return kReconnectRequired;
    case EfiDriverHealthStatusRebootRequired: return kRebootRequired;
    default: return kHealthy;
  }
}

// A driver or controller that has neither a name nor a path goes without; the others are still listed.
Result<String> PromptOf(const DriverHealthRecord& entry) {
  const String driver = QueryDriverName(entry.driver).value_or(String());
  CHAR16 prompt[kTextCapacity];
  if (entry.controller == nullptr) {
    FormatWide(prompt, u"%s", driver.View());
  } else {
    const String controller = boot::DriverDisplayName(entry).value_or(String());
    FormatWide(prompt, u"%s    %s", driver.View(), controller.View());
  }
  return String::From(TerminatedText(prompt));
}

// The status, and under it each message of the driver.
Result<String> HelpOf(const DriverHealthRecord& entry) {
  CHAR16 help[kTextCapacity];
  size_t length = FormatWide(help, u"%s\n", TRY(StatusText(entry.status).Fetch()).View());
  for (const EFI_DRIVER_HEALTH_HII_MESSAGE& message : entry.messages) {
    const String text = FetchHiiString(message.HiiHandle, message.StringId).value_or(String());
    length += FormatWide(std::span(help).subspan(length), u"\n%s", text.View());
  }
  return String::From(TerminatedText(help));
}

// The first form set of the driver's list that is meant for driver health; else its first.
std::optional<EFI_GUID> ConfigurationFormSetOf(EFI_HII_HANDLE list) {
  const auto forms = RegisteredForms::Of(list);
  if (!forms || forms->form_sets.empty()) return std::nullopt;
  for (const FormSet& form_set : forms->form_sets) {
    if (form_set.HasClass(EFI_HII_DRIVER_HEALTH_FORMSET_GUID)) return form_set.Guid();
  }
  return forms->form_sets.front().Guid();
}

// The text of the path of the handle that registered the list, for the browser to find the list by.
Result<String> PathTextOfOwner(EFI_HII_HANDLE list) {
  const EFI_HANDLE owner = TRY(DriverOfPackageList(list));
  if (owner == nullptr) return EFI_NOT_FOUND;
  return boot::DevicePathToDisplayText(TRY(DevicePathOfHandle(owner)));
}

EFI_STATUS IgnoreRepairProgress(size_t /*value*/, size_t /*limit*/) { return EFI_SUCCESS; }

}  // namespace

Result<String> QueryDriverName(EFI_HANDLE driver) {
  if (auto name = DriverNameThrough<EFI_COMPONENT_NAME2_PROTOCOL>(driver)) return name;
  if (auto name = DriverNameThrough<EFI_COMPONENT_NAME_PROTOCOL>(driver)) return name;
  return boot::DevicePathToDisplayText(TRY(DevicePathOfHandle(driver)));
}

void DriverHealthMenu::BuildForms(IfrOpcodeStream& forms) {
  const auto form_set = [&](const EFI_GUID& guid, const EFI_GUID& class_guid, EFI_QUESTION_ID hidden) {
    forms.AppendFormSet(guid, kTitle, kTitleHelp, class_guid, [&] {
      forms.AppendForm(kHealthForm, kTitle, [&] {
        forms.AppendGuidLabelOpcode(kListStart);
        forms.AppendGuidLabelOpcode(kListEnd);
        forms.AppendHiddenAction({hidden, kHidden, kHidden});
      });
    });
  };
  form_set(DriverHealthAltFormsGuid, EFI_HII_PLATFORM_SETUP_FORMSET_GUID, kAllEntriesQuestion);
  form_set(DriverHealthFormsGuid, DriverHealthFormsGuid, kConfigurationQuestion);
}

Result<void> DriverHealthMenu::OnQuestion(QuestionEvent event) {
  if (event.question == kAllEntriesQuestion || event.question == kConfigurationQuestion) {
    if (event.action == EFI_BROWSER_ACTION_FORM_OPEN) return BuildHealthPage(event.question == kConfigurationQuestion);
    if (event.action == EFI_BROWSER_ACTION_FORM_CLOSE) return DropAddedStrings();
    return {};
  }
  if (event.action != EFI_BROWSER_ACTION_CHANGED) return EFI_UNSUPPORTED;
  if (event.question < kFirstEntryQuestion || event.question - kFirstEntryQuestion >= entries_.size()) {
    return EFI_NOT_FOUND;
  }
  TRY(ActOnEntry(entries_[event.question - kFirstEntryQuestion]));
  return BuildHealthPage(false);
}

Result<void> DriverHealthMenu::ActOnEntry(const DriverHealthRecord& entry) {
  switch (entry.status) {
    case EfiDriverHealthStatusRepairRequired: Ignore(entry.Repair(IgnoreRepairProgress)); return {};
    case EfiDriverHealthStatusReconnectRequired:
      if (EFI_ERROR(BootServices().DisconnectController(entry.controller, nullptr, nullptr))) break;
      Ignore(BootServices().ConnectController(entry.controller, nullptr, nullptr, true));
      return {};
    case EfiDriverHealthStatusRebootRequired: break;
    default: return {};
  }
  RuntimeServices().ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
  return {};
}

Result<void> DriverHealthMenu::BuildHealthPage(bool configuration_only) {
  entries_ = {};
  entries_ = TRY(boot::CollectDriverHealthRecords());
  LabelSection& section = configuration_only ? configuration_entries_ : all_entries_;
  return section.Rebuild(hii_handle(), [&] {
    for (size_t index = 0; index < entries_.size(); ++index) {
      if (!configuration_only || entries_[index].status == EfiDriverHealthStatusConfigurationRequired) {
        AppendEntry(section, index);
      }
    }
  });
}

void DriverHealthMenu::AppendEntry(LabelSection& section, size_t index) {
  const DriverHealthRecord& entry = entries_[index];
  const EFI_STRING_ID prompt = section.AddString(PromptOf(entry));
  const EFI_STRING_ID help = section.AddString(HelpOf(entry));
  switch (entry.status) {
    case EfiDriverHealthStatusConfigurationRequired:
      if (const auto form_set = ConfigurationFormSetOf(entry.forms)) {
        const auto owner = PathTextOfOwner(entry.forms);
        section.AppendCrossFormSetGotoOpcode({0, prompt, help}, *form_set, owner ? section.AddString(*owner) : 0);
        return;
      }
      break;
    case EfiDriverHealthStatusRepairRequired:
    case EfiDriverHealthStatusReconnectRequired:
    case EfiDriverHealthStatusRebootRequired:
      section.AppendActionOpcode({static_cast<EFI_QUESTION_ID>(kFirstEntryQuestion + index), prompt, help});
      return;
    default: break;
  }
  section.AppendText(prompt, help);
}

// The list gets back the strings that it was registered with.
Result<void> DriverHealthMenu::DropAddedStrings() {
  const Buffer strings = TRY(BuildHiiPackageList(DriverHealthPackageListGuid, {texts.Packages()}));
  TRY(UpdatePackageList(hii_handle(), strings));
  all_entries_.ForgetStrings();
  configuration_entries_.ForgetStrings();
  return {};
}

}  // namespace lumvo::drivers::driver_health
