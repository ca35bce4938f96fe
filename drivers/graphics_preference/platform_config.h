// GraphicsPreferenceSetup keeps one platform setting, the resolution that the graphics console prefers at the next
// boot, in the variable "PlatformConfig", and offers a page to change it. The choices are the modes of the first
// graphics output that can be used; a stored preference reaches the configuration database when the driver starts.
#pragma once

#include "base/containers/vector.h"
#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "base/services/event.h"
#include "drivers/graphics_preference/graphics_preference.texts.h"
#include "uefi/protocol/graphics_output.h"

namespace lumvo::drivers::graphics_preference {

inline constexpr EFI_GUID PlatformConfigFormsGuid = "7235C51C-0C80-4CAB-87AC-3B084A6304B1"_guid;
inline constexpr EFI_GUID PlatformConfigDevicePathGuid = "D9DCC5DF-4007-435E-9098-8970935504B2"_guid;
inline constexpr TerminatedText kPlatformConfigName = u"PlatformConfig";
inline constexpr TerminatedText kMainFormStateName = u"MainFormState";

// The value of "PlatformConfig", in pixels.
struct PlatformConfigRecord {
  uint32_t horizontal_resolution;
  uint32_t vertical_resolution;

  bool operator==(const PlatformConfigRecord&) const = default;
};
static_assert(sizeof(PlatformConfigRecord) == 8);

// What a read found beside the record.
enum PlatformConfigFlags : uint64_t {
  kResolutionPresent = 1,          // The stored value holds a whole record.
  kLongerThanRecord = 1ULL << 63,  // And more, which is passed over.
};

struct StoredPlatformConfig {
  PlatformConfigRecord record;
  uint64_t flags;
};

// EFI_NOT_FOUND when nothing is stored. A value shorter than the record fills what it can, and has no flag.
Result<StoredPlatformConfig> ReadPlatformConfig();

// Hands a stored preference to the configuration database, for the console to start in.
void HandOverStoredPreference();

// The form's buffer store.
struct MainFormState {
  CHAR16 current[16];  // The stored preference as "1024x768", or "Unset".
  uint32_t next;       // The chosen mode: an index into the mode list.
};
static_assert(sizeof(MainFormState) == 36);

// The width and height as "%Ldx%Ld", cut to 15 characters.
void FormatResolution(std::span<CHAR16, 16> text, const PlatformConfigRecord& resolution);

class PlatformConfigForm final : public BufferFormDriver<MainFormState> {
 public:
  // The image registers the page on its own handle; from then on the page waits for graphics outputs.
  constexpr PlatformConfigForm()
      : BufferFormDriver(texts,
                         {.list_guid = PlatformConfigDevicePathGuid,
                          .path_guid = PlatformConfigDevicePathGuid,
                          .forms_wait_for_reader = true},
                         {kStoreId, PlatformConfigFormsGuid, kMainFormStateName}) {}

 private:
  static constexpr EFI_VARSTORE_ID kStoreId = 1;
  static constexpr EFI_FORM_ID kMainForm = 1;
  static constexpr uint16_t kModeLabel = 1;

  enum QuestionId : EFI_QUESTION_ID { kCurrentQuestion = 1, kNextQuestion, kCommitQuestion, kDiscardQuestion };

  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnQuestion(QuestionEvent event) override;
  Result<void> OnRegister() override;
  Result<void> OnFirstRead() override;
  void OnUnregister() override;
  Result<MainFormState> LoadSettings() override { return LoadPlatformFormState(); }
  Result<void> SaveSettings(const MainFormState& state) override;

  Result<MainFormState> LoadPlatformFormState() const;
  void PlatformConfigGopNotify();
  Result<Vector<PlatformConfigRecord>> QueryModes(EFI_GRAPHICS_OUTPUT_PROTOCOL& output) const;
  Result<void> AddModeQuestion(std::span<const PlatformConfigRecord> modes);

  Event arrival_;
  void* arrival_registration_ = nullptr;
  Vector<PlatformConfigRecord> video_modes_;
  LabelSection mode_section_{{PlatformConfigFormsGuid, kMainForm, kModeLabel}};
};

}  // namespace lumvo::drivers::graphics_preference
