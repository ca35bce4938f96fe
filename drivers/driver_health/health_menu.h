// DriverHealthMenu puts the health of every driver on a setup page: one form set lists them all, another only those
// that need configuration. Choosing a line repairs, reconnects or reboots as its status asks, or opens the driver's
// own configuration. The list is built anew whenever a form opens, and its strings go when the form closes.
#pragma once

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "boot/driver_health.h"
#include "drivers/driver_health/driver_health.texts.h"
#include "uefi/lumvo/setup_classes.h"

namespace lumvo::drivers::driver_health {

inline constexpr EFI_GUID DriverHealthPackageListGuid = "EBF8ED7C-0DD1-4787-84F1-F48D537DCACF"_guid;
inline constexpr EFI_GUID DriverHealthAltFormsGuid = "CFB3B000-0B63-444B-B1D1-12D5D95DC4FC"_guid;

// The name that the driver gives itself; failing that, the text of its path.
Result<String> QueryDriverName(EFI_HANDLE driver);

class DriverHealthMenu final : public FormDriver {
 public:
  constexpr DriverHealthMenu()
      : FormDriver(texts, {.list_guid = DriverHealthPackageListGuid,
                           .path_guid = DriverHealthPackageListGuid,
                           .forms_wait_for_reader = true}) {}

 private:
  static constexpr EFI_FORM_ID kHealthForm = 0x1001;
  static constexpr uint16_t kListStart = 0x2000;
  static constexpr uint16_t kListEnd = 0x2001;
  static constexpr EFI_QUESTION_ID kAllEntriesQuestion = 1;
  static constexpr EFI_QUESTION_ID kConfigurationQuestion = 2;
  static constexpr EFI_QUESTION_ID kFirstEntryQuestion = 3;

  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnQuestion(QuestionEvent event) override;

  // Only the entries that need configuration, or all of them.
  Result<void> BuildHealthPage(bool configuration_only);
  void AppendEntry(LabelSection& section, size_t index);
  Result<void> DropAddedStrings();
  Result<void> ActOnEntry(const boot::DriverHealthRecord& entry);

  Vector<boot::DriverHealthRecord> entries_;
  LabelSection all_entries_{{DriverHealthAltFormsGuid, kHealthForm, kListStart, kListEnd}};
  LabelSection configuration_entries_{{DriverHealthFormsGuid, kHealthForm, kListStart, kListEnd}};
};

}  // namespace lumvo::drivers::driver_health
