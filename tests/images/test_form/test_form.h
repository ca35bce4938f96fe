// A form set with every kind of statement, over a buffer store, a variable store and no store at all.
#pragma once

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"

namespace lumvo::tests::test_form {

inline constexpr EFI_GUID kFormsGuid = "6B0E3F52-91C7-4A38-B5D4-2E87A1C90F63"_guid;
inline constexpr TerminatedText kStoreName = u"Settings";
inline constexpr TerminatedText kVariableName = u"StoredFlag";

inline constexpr EFI_FORM_ID kMainForm = 1;
inline constexpr EFI_FORM_ID kMoreForm = 2;

enum QuestionId : EFI_QUESTION_ID {
  kEnabled = 1,
  kCount,
  kOffset,
  kBig,
  kLowest,
  kMask,
  kSpeed,
  kOrder,
  kName,
  kPassword,
  kDate,
  kTime,
  kMore,
  kFlag,
  kLoose,
  kClock,
  kApply,
  kDiscard,
  kNowhere,
  kHidden,
};

enum Speed : uint8_t { kSlow, kMedium, kFast };

struct Settings {
  uint64_t big = UINT64_MAX;
  int64_t lowest = INT64_MIN;
  uint32_t mask = 0xBEEF;
  int16_t offset = -7;
  uint16_t order[4] = {1, 2, 3};
  CHAR16 name[8] = u"first";
  EFI_HII_DATE date = {2024, 2, 29};
  EFI_HII_TIME time = {23, 59, 0};
  uint8_t enabled = 1;
  uint8_t count = 42;
  uint8_t speed = kSlow;
};

class TestForm : public BufferFormDriver<Settings> {
 public:
  explicit TestForm(bool forms_wait_for_reader = false);
  virtual ~TestForm() = default;

  using BufferFormDriver::ReadEditedSettings;
  using BufferFormDriver::WriteEditedSettings;

  Settings settings;
  LabelSection section{{kFormsGuid, kMoreForm, 1, 2}};  // At the top of the second form.

 protected:
  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnQuestion(QuestionEvent event) override;
  Result<Settings> LoadSettings() override { return settings; }
  Result<void> SaveSettings(const Settings& submitted) override;

 private:
  void BuildMainForm(IfrOpcodeStream& forms) const;
  Question Stored(QuestionId id, EFI_STRING_ID prompt, size_t offset, uint8_t flags = 0) const;
  Result<void> OnPassword(EFI_STRING_ID typed);

  String password_;
  bool password_verified_ = false;
};

}  // namespace lumvo::tests::test_form
