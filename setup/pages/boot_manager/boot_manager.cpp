// Lists the boot options as links, grouping legacy ones by device type, and boots the one that the user chooses.
#include "setup/pages/boot_manager/boot_manager.h"

#include "base/print/console.h"
#include "base/services/keys.h"
#include "boot/automatic_options.h"
#include "boot/boot.h"
#include "boot/option_store.h"
#include "boot/paths.h"
#include "setup/pages/boot_manager/boot_manager.texts.h"
#include "setup/pages/common/reset_prompt.h"
#include "uefi/lumvo/setup_classes.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::setup::pages::boot_manager {
namespace {

using namespace boot;

constexpr EFI_GUID kPathGuid = "1DDDBE15-481D-4D2B-8277-B191EAF66525"_guid;
constexpr EFI_FORM_ID kBootManagerForm = 0x1000;
constexpr EFI_QUESTION_ID kOpenedQuestion = 0x1212;
constexpr uint16_t kOptionsStart = 0x0000, kOptionsEnd = 0x0001;

constexpr uint8_t kUnknownGroup = 7;
constexpr uint16_t kGroupMask = 0x0F;
constexpr uint16_t kUnknownTypeBit = 0x08;

constexpr EFI_STRING_ID kGroupTitles[] = {
    kLegacyBev,    kLegacyFloppy, kLegacyHardDrive, kLegacyCdRom,
    kLegacyPcmcia, kLegacyUsb,    kLegacyNetwork,   kLegacyUnknown,
};

uint8_t GroupOfType(uint16_t device_type) {
  return (device_type & kUnknownTypeBit) != 0 ? kUnknownGroup : static_cast<uint8_t>(device_type & kGroupMask);
}

// The option's group; an option that cannot be read has none.
std::optional<uint8_t> LegacyGroupOf(uint16_t number) {
  const auto option = ReadLoadOptionVariable(LoadOptionKind::kBoot, number);
  if (!option) return std::nullopt;
  const auto type = option->LegacyDeviceType();
  if (!type) return std::nullopt;
  return static_cast<uint8_t>(*type & kGroupMask);
}

void GroupLegacyBootOrder() {
  const auto order = ReadOptionOrder(LoadOptionKind::kBoot);
  if (!order) return;
  Vector<OrderedOption> options;
  for (const uint16_t number : *order) {
    if (!options.Append({number, LegacyGroupOf(number)})) return;
  }
  const Vector<uint16_t> grouped = GroupLegacyOptions(options);
  if (grouped.size() == order->size() && !std::equal(grouped.begin(), grouped.end(), order->begin())) {
    Ignore(WriteOptionOrder(LoadOptionKind::kBoot, grouped));
  }
}

}  // namespace

Vector<uint16_t> GroupLegacyOptions(std::span<const OrderedOption> order) {
  Vector<uint16_t> grouped;
  Vector<std::optional<uint8_t>> groups;  // Beside grouped.
  for (const OrderedOption& option : order) {
    size_t place = grouped.size();
    if (option.legacy_group) {
      for (size_t index = grouped.size(); index > 0; --index) {
        if (groups[index - 1] == option.legacy_group) {
          place = index;
          break;
        }
      }
    }
    if (!grouped.Insert(place, option.number) || !groups.Insert(place, option.legacy_group)) return {};
  }
  return grouped;
}

BootManager::BootManager() : FormDriver(texts, {.list_guid = BootManagerFormsGuid, .path_guid = kPathGuid}) {}

// The console modes that a boot from the page leaves and comes back to.
Result<void> BootManager::OnRegister() {
  modes_ = DisplayModeSet::Capture();
  return {};
}

void BootManager::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(BootManagerFormsGuid, kTitle, kHelp, FrontPageMenuClassGuid, [&] {
    forms.AppendForm(kBootManagerForm, kTitle, [&] {
      forms.AppendSubtitleOpcode(kMenuTitle);
      forms.AppendHiddenAction({kOpenedQuestion});
      forms.AppendGuidLabelOpcode(kOptionsStart);
      forms.AppendGuidLabelOpcode(kOptionsEnd);
      forms.AppendSubtitleOpcode(kKeyHelp);
    });
  });
}

void BootManager::AppendOptions(std::span<const LoadOptionRecord> options) {
  std::optional<uint8_t> open_group;
  for (size_t index = 0; index < options.size(); ++index) {
    const LoadOptionRecord& option = options[index];
    if (option.IsHidden()) continue;
    const auto type = option.LegacyDeviceType();
    const std::optional<uint8_t> group = type ? std::optional(GroupOfType(*type)) : std::nullopt;
    if (open_group && group != open_group) options_.AppendEndOpcode();
    if (group && group != open_group) options_.AppendSubtitleOpcode(kGroupTitles[*group], /*scope=*/true);
    open_group = group;
    const auto path = DevicePathToDisplayText(option.file_path);
    const EFI_STRING_ID help = options_.AddString(FormatText(kDevicePathHelp, path ? path->View() : Text()));
    const auto question = static_cast<EFI_QUESTION_ID>(index + 1);
    options_.AppendActionOpcode({question, options_.AddString(option.description.View()), help});
  }
  if (open_group) options_.AppendEndOpcode();
}

Result<void> BootManager::BuildPage() {
  RefreshAutoBootOptions();
  GroupLegacyBootOrder();
  const Vector<LoadOptionRecord> options = TRY(ReadAllBootOptions());
  // Question ids are limited to 16 bits, and so is the page.
  const size_t count = std::min<size_t>(options.size(), UINT16_MAX);
  Vector<uint16_t> shown;
  for (size_t index = 0; index < count; ++index) TRY(shown.Append(static_cast<uint16_t>(options[index].number)));
  TRY(options_.Rebuild(hii_handle(), [&] { AppendOptions(std::span(options.begin(), count)); }));
  shown_ = std::move(shown);
  return {};
}

// The page is made anew afterwards, since the image may have changed the options.
Result<void> BootManager::Boot(EFI_QUESTION_ID question) {
  if (question == 0 || question > shown_.size()) return EFI_INVALID_PARAMETER;
  auto option = TRY(ReadLoadOptionVariable(LoadOptionKind::kBoot, shown_[question - 1u]));
  Ignore(SystemTable().ConOut->SetAttribute(SystemTable().ConOut, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK)));
  Ignore(SystemTable().ConOut->ClearScreen(SystemTable().ConOut));
  ResetIfBrowserRequires();
  Ignore(ApplyDisplayMode(modes_, /*setup_mode=*/false));
  BootLoadOption(option);
  Ignore(ApplyDisplayMode(modes_, /*setup_mode=*/true));
  if (EFI_ERROR(option.status)) {
    if (const auto text = kPressAnyKey.Fetch()) PrintToConsole(u"%s", *text);
    AwaitKey();
  }
  return BuildPage();
}

Result<void> BootManager::OnQuestion(QuestionEvent event) {
  switch (event.action) {
    case EFI_BROWSER_ACTION_FORM_OPEN: return event.question == kOpenedQuestion ? BuildPage() : Result<void>();
    case EFI_BROWSER_ACTION_CHANGED: return Boot(event.question);
    default: return EFI_UNSUPPORTED;
  }
}

}  // namespace lumvo::setup::pages::boot_manager
