// Reads and writes the preference, and offers the modes of the first graphics output that can list them.
#include "drivers/graphics_preference/platform_config.h"

#include "base/print/format.h"
#include "base/services/variable.h"
#include "drivers/graphics_preference/graphics_preference.texts.h"
#include "pcd/client.h"

namespace lumvo::drivers::graphics_preference {
namespace {

constexpr uint32_t kPlatformConfigAttributes = kPersistentVariable;

}  // namespace

Result<StoredPlatformConfig> ReadPlatformConfig() {
  const Buffer stored = TRY(ReadVariableToPool(kPlatformConfigName, PlatformConfigFormsGuid));
  StoredPlatformConfig config{};
  const Bytes value = stored.View();
  MemoryMove(MutableBytesOf(config.record), value.first(std::min(value.size(), sizeof(config.record))));
  if (value.size() >= sizeof(config.record)) config.flags |= kResolutionPresent;
  if (value.size() > sizeof(config.record)) config.flags |= kLongerThanRecord;
  return config;
}

void FormatResolution(std::span<CHAR16, 16> text, const PlatformConfigRecord& resolution) {
  FormatWide(text, u"%Ldx%Ld", uint64_t{resolution.horizontal_resolution}, uint64_t{resolution.vertical_resolution});
}

void HandOverStoredPreference() {
  if (const auto stored = ReadPlatformConfig(); stored && (stored->flags & kResolutionPresent) != 0) {
    pcd::WritePcd(kPcdConsoleHorizontalResolution, stored->record.horizontal_resolution);
    pcd::WritePcd(kPcdConsoleVerticalResolution, stored->record.vertical_resolution);
    pcd::WritePcd(kPcdResolutionFromPreference, 1);
  }
}

Result<void> PlatformConfigForm::OnRegister() {
  // Also tells of the outputs that are there already.
  auto arrival = TRY(CreateProtocolArrivalEvent(EFI_GRAPHICS_OUTPUT_PROTOCOL::kGuid,
                                                Notify::Of<&PlatformConfigForm::PlatformConfigGopNotify>(*this),
                                                arrival_registration_));
  // The notification may have been served at once, and closed the event already.
  if (video_modes_.empty()) arrival_ = std::move(arrival);
  return {};
}

void PlatformConfigForm::OnUnregister() {
  arrival_.Close();
  video_modes_ = {};
}

void PlatformConfigForm::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(PlatformConfigFormsGuid, kFormSetTitle, kFormSetHelp, EFI_HII_PLATFORM_SETUP_FORMSET_GUID, [&] {
    DeclareStore(forms);
    forms.AppendForm(kMainForm, kFormTitle, [&] {
      forms.AppendStringQuestion({kCurrentQuestion, kCurrentPrompt, kCurrentHelp,
                                  Field(offsetof(MainFormState, current)), EFI_IFR_FLAG_READ_ONLY},
                                 0, std::size(MainFormState{}.current));
      forms.AppendGuidLabelOpcode(kModeLabel);
      forms.AppendActionOpcode({kCommitQuestion, kCommitText, kCommitText, {}, EFI_IFR_FLAG_CALLBACK});
      forms.AppendActionOpcode({kDiscardQuestion, kDiscardText, kDiscardText, {}, EFI_IFR_FLAG_CALLBACK});
    });
  });
}

Result<void> PlatformConfigForm::OnQuestion(QuestionEvent event) {
  if (event.action != EFI_BROWSER_ACTION_CHANGED) return EFI_UNSUPPORTED;
  if (event.question == kCommitQuestion) event.request = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
  if (event.question == kDiscardQuestion) event.request = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
  return {};
}

// The preference that is stored, with the first mode of its size chosen; mode 0 if none has it.
Result<MainFormState> PlatformConfigForm::LoadPlatformFormState() const {
  MainFormState state{};
  const auto stored = ReadPlatformConfig();
  if (!stored && stored.error() != EFI_NOT_FOUND) return stored.error();
  if (!stored || (stored->flags & kResolutionPresent) == 0) {
    FormatWide(state.current, u"Unset");
    return state;
  }
  FormatResolution(state.current, stored->record);
  const auto* mode = std::ranges::find(video_modes_, stored->record);
  if (mode != video_modes_.end()) state.next = static_cast<uint32_t>(mode - video_modes_.begin());
  return state;
}

// Takes effect at the next boot. Without a mode list there is nothing that could be chosen.
Result<void> PlatformConfigForm::SaveSettings(const MainFormState& state) {
  if (state.next >= video_modes_.size()) return EFI_INVALID_PARAMETER;
  return WriteVariable(kPlatformConfigName, PlatformConfigFormsGuid, kPlatformConfigAttributes,
                       BytesOf(video_modes_[state.next]));
}

// The mode question waits with the forms for their first reader, and is built then from the modes kept.
Result<void> PlatformConfigForm::OnFirstRead() {
  return video_modes_.empty() ? Result<void>() : AddModeQuestion(video_modes_);
}

// Each output that arrived since the last call is tried in turn, until one gives its modes. Before the first reader
// they are only kept: a reader whom this interrupts still finds them, as OnFirstRead runs once the forms are in.
void PlatformConfigForm::PlatformConfigGopNotify() {
  while (video_modes_.empty()) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* output = nullptr;
    if (EFI_ERROR(BootServices().LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL::kGuid, arrival_registration_,
                                                reinterpret_cast<void**>(&output)))) {
      return;  // Later arrivals are told again.
    }
    auto modes = QueryModes(*output);
    if (!modes) continue;
    video_modes_ = std::move(*modes);
    if (HasBeenRead()) Ignore(AddModeQuestion(video_modes_));
    arrival_.Close();
    arrival_registration_ = nullptr;
  }
}

Result<Vector<PlatformConfigRecord>> PlatformConfigForm::QueryModes(EFI_GRAPHICS_OUTPUT_PROTOCOL& output) const {
  const uint32_t count = output.Mode == nullptr ? 0 : output.Mode->MaxMode;
  if (count == 0) return EFI_NOT_FOUND;
  auto modes = TRY(Vector<PlatformConfigRecord>::ForOverwrite(count));
  for (uint32_t mode = 0; mode < count; ++mode) {
    size_t size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* information = nullptr;
    TRY(output.QueryMode(&output, mode, &size, &information));
    if (information == nullptr) return EFI_DEVICE_ERROR;
    modes[mode] = {information->HorizontalResolution, information->VerticalResolution};
    PoolRelease(information);
  }
  return modes;
}

// One option for each mode number, so that two modes of one size stand twice.
Result<void> PlatformConfigForm::AddModeQuestion(std::span<const PlatformConfigRecord> modes) {
  return mode_section_.Rebuild(hii_handle(), [&] {
    const Question question{kNextQuestion, kNextPrompt, kNextHelp, Field(offsetof(MainFormState, next))};
    mode_section_.AppendOneOfOpcode(question, EFI_IFR_NUMERIC_SIZE_4, [&] {
      for (size_t mode = 0; mode < modes.size(); ++mode) {
        CHAR16 text[16];
        FormatResolution(text, modes[mode]);
        mode_section_.AppendOneOfOptionOpcode(mode_section_.AddString(Text(text)), mode);
      }
    });
  });
}

}  // namespace lumvo::drivers::graphics_preference
