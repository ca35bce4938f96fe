// The "Secure Boot Configuration" form set: whether secure boot is on and asked for, standard or custom mode, the
// reset of every key from its default, and in custom mode the pages that enrol PK, KEK, db, dbx and dbt from files and
// delete their entries.
#pragma once

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "drivers/secure_boot/configuration.h"
#include "drivers/secure_boot/enrolment.h"
#include "drivers/secure_boot/secure_boot.texts.h"
#include "drivers/secure_boot/signature_lists.h"
#include "setup/explorer/explorer.h"

namespace lumvo::drivers::secure_boot {

// The databases that the list and data pages show.
enum class ShownDatabase : uint32_t { kDb = 0, kDbx = 1, kDbt = 2 };

class KeyForms final : public BufferFormDriver<SecureBootConfiguration> {
 public:
  explicit constexpr KeyForms(setup::explorer::FileExplorer& explorer)
      : BufferFormDriver(
            texts, {.list_guid = SecureBootFormsGuid, .path_guid = SecureBootFormsGuid, .forms_wait_for_reader = true},
            {kStoreId, SecureBootFormsGuid, kStoreName}),
        explorer_(explorer) {}

 private:
  // A page of entries, each deleted by its checkbox.
  struct KeyPage {
    TerminatedText variable;
    const EFI_GUID& vendor;
    EFI_QUESTION_ID base;
    LabelSection& section;
  };

  void BuildForms(IfrOpcodeStream& forms) override;
  void BuildMainForms(IfrOpcodeStream& forms);
  void BuildEnrolForms(IfrOpcodeStream& forms);
  void BuildDeletionForms(IfrOpcodeStream& forms);
  void OnUnregister() override;

  Result<SecureBootConfiguration> LoadSettings() override;
  Result<void> SaveSettings(const SecureBootConfiguration& settings) override;
  void LoadKeyFormsState(SecureBootConfiguration& settings) const;
  void ShowSecureBootState();

  Result<void> OnQuestion(QuestionEvent event) override;
  Result<void> OnChanging(QuestionEvent event, SecureBootConfiguration& settings);
  Result<void> OnCommit(EFI_QUESTION_ID question, SecureBootConfiguration& settings);
  Result<void> OnGeneratedQuestion(EFI_QUESTION_ID question, SecureBootConfiguration& settings);
  Result<void> OnChanged(QuestionEvent event, SecureBootConfiguration& settings);
  Result<void> OnFormOpen(EFI_QUESTION_ID question, SecureBootConfiguration& settings);
  void OnFormClose(EFI_QUESTION_ID question, SecureBootConfiguration& settings);

  // Enrolment.
  void PickEnrolFile(EFI_FORM_ID form);
  bool OpenChosenFile(DevicePathView chosen, EFI_FORM_ID form);
  Result<void> ChooseDbxFile(SecureBootConfiguration& settings);
  LabelSection* FileLineOf(EFI_FORM_ID form);
  void RefreshKeyFormPage(EFI_FORM_ID form);
  void StartEnrolPage(EFI_FORM_ID form, SecureBootConfiguration& settings);
  void DiscardEnrolment();
  Result<void> CommitPk(const crypto::CryptoService& crypto);
  Result<void> CommitDbx(const SecureBootConfiguration& settings, const crypto::CryptoService& crypto);
  Result<void> ResetKeys(SecureBootConfiguration& settings);

  // Deletion.
  KeyPage PageOf(EFI_QUESTION_ID question);
  Result<void> BuildKeyDeletePage(const KeyPage& page);
  Result<void> DeleteSignatureEntry(const KeyPage& page, size_t index);
  Result<void> ShowSignatureListsPage();
  Result<void> ShowSignatureDataPage(size_t list_index);
  Result<void> DeleteCheckedListsOrData(ListDeletion mode);
  Result<void> ConfirmAndDelete(ListDeletion mode, TextId question, SecureBootConfiguration& settings);
  void ToggleCheckedFlag(size_t index, bool checked, SecureBootConfiguration& settings);

  setup::explorer::FileExplorer& explorer_;
  EnrolFileRecord enrol_file_;
  std::optional<EFI_GUID> owner_;
  ShownDatabase shown_database_ = ShownDatabase::kDb;
  uint32_t list_count_ = 0;
  size_t list_index_ = 0;
  Vector<uint8_t> checked_flags_;  // One for each entry of the list that the data page shows.
  bool mode_form_entered_ = false;

  LabelSection pk_file_{{SecureBootFormsGuid, kEnrollPkForm, kEnrollPkForm, kEndLabel}};
  LabelSection kek_file_{{SecureBootFormsGuid, kEnrollKekForm, kEnrollKekForm, kEndLabel}};
  LabelSection db_file_{{SecureBootFormsGuid, kEnrollDbForm, kEnrollDbForm, kEndLabel}};
  LabelSection dbx_file_{{SecureBootFormsGuid, kEnrollDbxForm, kEnrollDbxForm, kEndLabel}};
  LabelSection dbt_file_{{SecureBootFormsGuid, kEnrollDbtForm, kEnrollDbtForm, kEndLabel}};
  LabelSection kek_entries_{{SecureBootFormsGuid, kDeleteKekForm, kDeleteKekLabel, kEndLabel}};
  LabelSection db_entries_{{SecureBootFormsGuid, kDeleteDbForm, kDeleteDbLabel, kEndLabel}};
  LabelSection dbt_entries_{{SecureBootFormsGuid, kDeleteDbtForm, kDeleteDbtLabel, kEndLabel}};
  LabelSection list_buttons_{{SecureBootFormsGuid, kDeleteListsForm, kListButtonsLabel, kEndLabel}};
  LabelSection lists_{{SecureBootFormsGuid, kDeleteListsForm, kListsLabel, kEndLabel}};
  LabelSection data_{{SecureBootFormsGuid, kDeleteDataForm, kDataLabel, kEndLabel}};
};

// The GUID as the pages show owners: "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x".
Result<String> FormatGuidText(const EFI_GUID& guid);

// The owner that the user typed: 36 characters of the GUID's text form, then the terminator.
Result<EFI_GUID> ParseOwnerGuidText(std::span<const CHAR16> text);

}  // namespace lumvo::drivers::secure_boot
