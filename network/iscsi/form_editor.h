// What the iSCSI setup pages do with the attempt being edited: a new one made for a chosen card, an existing one
// opened, each changed question checked into a copy of it, and the copy saved into memory and its variable only by
// "Save Changes". Discarded edits are never stored. It works on the form's store and leaves the HII to its caller.
#pragma once

#include <optional>

#include "network/iscsi/keywords.h"

namespace lumvo::network::iscsi {

// Questions of the pages that the editor answers.
inline constexpr EFI_QUESTION_ID kInitiatorNameQuestion = 0x101;
inline constexpr EFI_QUESTION_ID kDhcpQuestion = 0x102;
inline constexpr EFI_QUESTION_ID kInitiatorAddressQuestion = 0x103;
inline constexpr EFI_QUESTION_ID kSubnetMaskQuestion = 0x104;
inline constexpr EFI_QUESTION_ID kGatewayQuestion = 0x105;
inline constexpr EFI_QUESTION_ID kTargetAddressQuestion = 0x106;
inline constexpr EFI_QUESTION_ID kChapNameQuestion = 0x107;
inline constexpr EFI_QUESTION_ID kChapSecretQuestion = 0x108;
inline constexpr EFI_QUESTION_ID kReverseChapNameQuestion = 0x109;
inline constexpr EFI_QUESTION_ID kReverseChapSecretQuestion = 0x10A;
inline constexpr EFI_QUESTION_ID kTargetNameQuestion = 0x10C;
inline constexpr EFI_QUESTION_ID kBootLunQuestion = 0x10D;
inline constexpr EFI_QUESTION_ID kSaveQuestion = 0x10F;
inline constexpr EFI_QUESTION_ID kIpModeQuestion = 0x11C;
inline constexpr EFI_QUESTION_ID kAuthenticationQuestion = 0x11D;
inline constexpr EFI_QUESTION_ID kIsidQuestion = 0x11E;

class IscsiFormEditor {
 public:
  IscsiFormEditor(IscsiDriverState& state, FormHooks& hooks) : state_(state), hooks_(hooks) {}
  ~IscsiFormEditor() { Forget(); }
  IscsiFormEditor(const IscsiFormEditor&) = delete;
  IscsiFormEditor& operator=(const IscsiFormEditor&) = delete;

  // The card was chosen on "MAC Selection": the first slot of "InitialAttemptOrder" that is not active becomes a new
  // attempt of that card, shown in the form. None free: the pop-up and EFI_UNSUPPORTED.
  Result<void> NewAttempt(uint8_t nic_index, ISCSI_CONFIG_IFR_NVDATA& data);

  // An attempt entry of the main page was chosen. EFI_NOT_FOUND when it is not in memory.
  Result<void> OpenAttempt(uint8_t attempt_index, ISCSI_CONFIG_IFR_NVDATA& data);

  // A changed question of the attempt page, checked into the copy; a refusal shows its pop-up. The form's fields
  // that follow a change are updated. EFI_INVALID_PARAMETER without an attempt being edited.
  Result<void> Change(EFI_QUESTION_ID question, ISCSI_CONFIG_IFR_NVDATA& data);

  // "Save Changes": the form's remaining values, the checks of how they fit, and then the attempt in memory, the
  // counters and its variable. EFI_INVALID_PARAMETER without an attempt being edited.
  Result<void> Save(const ISCSI_CONFIG_IFR_NVDATA& data);

  // The whole store as ExtractConfig gives it: the attempt being edited, the keyword area and the initiator name
  // (empty when it cannot be read). No secret is in it.
  void FillStore(ISCSI_CONFIG_IFR_NVDATA& data) const;

  // The copy's fields in the form, its secrets left empty.
  static void ShowAttemptInForm(const IscsiAttemptRecord& attempt, ISCSI_CONFIG_IFR_NVDATA& data);

  // Drops the copy and what it held.
  void Forget();

  const IscsiAttemptRecord* Editing() const { return editing_ ? &*editing_ : nullptr; }

 private:
  Result<void> Refused(const FieldOutcome& outcome);

  IscsiDriverState& state_;
  FormHooks& hooks_;
  std::optional<IscsiAttemptRecord> editing_;
  bool is_new_ = false;
};

}  // namespace lumvo::network::iscsi
