// The "iSCSI Configuration" form set: the initiator name, the attempts with their MAC selection, order and deletion
// pages, and the keyword area. It is the driver's setup forms and also what shows and counts the attempts in memory
// on the main page; the attempt being edited lives in an IscsiFormEditor until it is saved.
#pragma once

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "network/iscsi/driver.h"
#include "network/iscsi/form_editor.h"

namespace lumvo::network::iscsi {

inline constexpr EFI_GUID kIscsiFormSetGuid = "4B47D616-A8D6-4552-9D44-CCAD2E0F4CF9"_guid;
inline constexpr EFI_VARSTORE_ID kIscsiStoreId = 0x6666;
inline constexpr TerminatedText kIscsiStoreName = u"ISCSI_CONFIG_IFR_NVDATA";

class IscsiSetupFormRecord final : public FormDriver, public IscsiSetupForms, public AttemptHooks, public FormHooks {
 public:
  // Without a state, the driver's, which exists from Install on.
  explicit IscsiSetupFormRecord(IscsiDriverState* state = nullptr);
  ~IscsiSetupFormRecord();

  // The driver's side.
  Result<void> Install(EFI_HANDLE image) override;
  void RemoveIscsiSetupForms() override;
  void ForgetCurrentAttempt() override {
    if (editor_) editor_->Forget();
  }

  // The attempts' side: their entries on the main page. Discovery stays with the hooks that the forms took over.
  bool Discover(IscsiAttemptRecord& attempt, bool ipv6) override {
    return discovery_ != nullptr && discovery_->Discover(attempt, ipv6);
  }
  Result<void> Show(IscsiAttemptRecord& attempt, const IscsiNicRecord& nic) override;
  void RefreshMainFormAttempts() override;

  // The pop-ups of the checks.
  void PopUp(TextId message, AsciiText first, AsciiText second) override;

  IscsiFormEditor* editor() { return editor_ ? &*editor_ : nullptr; }

 private:
  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnFirstRead() override;
  Result<void> OnQuestion(QuestionEvent event) override;
  Result<void> ExtractConfig(const CHAR16* request, const CHAR16*& progress, CHAR16*& results) override;
  Result<void> RouteConfig(TerminatedText configuration, const CHAR16*& progress) override;

  Result<void> Changing(EFI_QUESTION_ID question, ISCSI_CONFIG_IFR_NVDATA& data);
  Result<void> Changed(EFI_QUESTION_ID question, ISCSI_CONFIG_IFR_NVDATA& data, EFI_BROWSER_ACTION_REQUEST& request);
  Result<void> BuildKeywordQuestions();
  Result<void> RebuildMainFormAttempts();
  Result<void> ShowNicGotos();
  Result<void> ShowOrderList();
  Result<void> ShowDeleteBoxes();

  TextTable own_texts_;
  IscsiDriverState* state_;
  AttemptHooks* discovery_ = nullptr;
  std::optional<IscsiFormEditor> editor_;
  LabelSection attempt_entries_;
  LabelSection nic_gotos_;
  LabelSection order_list_;
  LabelSection delete_boxes_;
  LabelSection keyword_questions_;
  uint8_t saved_order_[kFormAttemptSlots] = {};
  uint8_t saved_boxes_[kFormAttemptSlots] = {};
};

}  // namespace lumvo::network::iscsi
