// What the key pages do when the browser calls back: each question's enrolment, deletion, reset or switch, with a
// pop-up for what fails. The browser's copy of the settings is read first and written back only when the handling
// succeeded, so that what the user typed on a page that failed stays as typed.
#include "base/hii/popup_box.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "drivers/secure_boot/key_forms.h"
#include "drivers/secure_boot/key_variables.h"
#include "uefi/protocol/hii_popup.h"

namespace lumvo::drivers::secure_boot {
namespace {

// A key that answers yes, in either case.
constexpr CHAR16 kCaseBit = 0x20;
bool IsYes(const EFI_INPUT_KEY& key) { return (key.UnicodeChar & ~kCaseBit) == u'Y'; }

EFI_INPUT_KEY Popup(const Result<String>& first, const Result<String>& second = String()) {
  const String none;
  return ShowPopupBox({(first ? *first : none).View(), (second ? *second : none).View()});
}

EFI_INPUT_KEY Popup(TextId first, TextId second) { return Popup(first.Fetch(), second.Fetch()); }
EFI_INPUT_KEY Popup(TextId only) { return Popup(only.Fetch()); }

// Handling that fails after telling the user why.
Result<void> Refuse(TextId first, TextId second) {
  Popup(first, second);
  return EFI_ABORTED;
}

bool IsEnrolFileQuestion(EFI_QUESTION_ID question) {
  return question == kEnrollPkFileQuestion || question == kEnrollKekFileQuestion || question == kEnrollDbFileQuestion ||
         question == kEnrollDbtFileQuestion;
}

bool IsCommitQuestion(EFI_QUESTION_ID question) {
  return question == kCommitPkQuestion || question == kCommitKekQuestion || question == kCommitDbQuestion ||
         question == kCommitDbxQuestion || question == kCommitDbtQuestion;
}

// The form whose file line a page's options question clears.
EFI_FORM_ID EnrolFormOf(EFI_QUESTION_ID options) {
  switch (options) {
    case kKekOptionsQuestion: return kEnrollKekForm;
    case kDbOptionsQuestion: return kEnrollDbForm;
    case kDbxOptionsQuestion: return kEnrollDbxForm;
    default: return kEnrollDbtForm;
  }
}

bool InRange(EFI_QUESTION_ID question, EFI_QUESTION_ID base) {
  return question >= base && question < base + kGeneratedQuestions;
}

// The runtime crypto driver, which checks the certificates and takes the digests of every enrolment. Without it the
// pop-up says why nothing can be enrolled, and the chosen file stays.
Result<crypto::CryptoService> EnrolmentCrypto() {
  auto crypto = crypto::CryptoService::Locate();
  if (!crypto) Popup(kEnrollmentFailed.Fetch(), FormatText(kErrorStatus, crypto.error()));
  return crypto;
}

}  // namespace

Result<void> KeyForms::OnQuestion(QuestionEvent event) {
  // Without the pop-up that asks, the reset cannot be confirmed.
  const bool resets = event.action == EFI_BROWSER_ACTION_CHANGED && event.question == kResetKeysQuestion;
  if (resets) TRY(LocateProtocol<EFI_HII_POPUP_PROTOCOL>());
  auto edited = ReadEditedSettings();
  const bool loaded = static_cast<bool>(edited);
  SecureBootConfiguration settings = edited.value_or(SecureBootConfiguration{});
  Result<void> handled = EFI_UNSUPPORTED;
  switch (event.action) {
    case EFI_BROWSER_ACTION_CHANGING: handled = OnChanging(event, settings); break;
    case EFI_BROWSER_ACTION_CHANGED: handled = OnChanged(event, settings); break;
    case EFI_BROWSER_ACTION_RETRIEVE:
      // Custom mode is left whenever a form closes, so the pages always open in standard mode.
      if (event.question == kSecureBootModeQuestion && mode_form_entered_) event.value.u8 = kStandardSecureBootMode;
      handled = EFI_UNSUPPORTED;
      break;
    case EFI_BROWSER_ACTION_FORM_OPEN: handled = OnFormOpen(event.question, settings); break;
    case EFI_BROWSER_ACTION_FORM_CLOSE:
      OnFormClose(event.question, settings);
      handled = {};
      break;
    default: break;
  }
  if (handled && loaded) Ignore(WriteEditedSettings(settings));
  // A failure has been shown already; the browser carries on.
  return {};
}

Result<void> KeyForms::OnChanging(QuestionEvent event, SecureBootConfiguration& settings) {
  const EFI_QUESTION_ID question = event.question;
  switch (question) {
    case kAttemptSecureBootQuestion: {
      if (!ReadModeByte(kSecureBootEnableName, SecureBootEnableVendorGuid)) return {};
      if (!WriteSecureBootEnable(event.value.u8)) {
        Popup(kCannotDisable);
        return EFI_ABORTED;
      }
      Popup(kConfigurationChanged);
      return {};
    }
    case kPkOptionsQuestion: RefreshKeyFormPage(kEnrollPkForm); return {};
    case kKekOptionsQuestion:
    case kDbOptionsQuestion:
    case kDbxOptionsQuestion:
    case kDbtOptionsQuestion: StartEnrolPage(EnrolFormOf(question), settings); return {};
    case kDeletePkQuestion:
      if (event.value.b == 0) return {};
      if (!IsYes(Popup(kDeletePkPrompt, kDeletePkKeys))) return {};
      if (!DeletePkVariable()) {
        Popup(kCannotDeletePk);
        return EFI_ABORTED;
      }
      return {};
    case kEnrollDbxFileQuestion: return ChooseDbxFile(settings);
    case kDiscardPkQuestion:
    case kDiscardKekQuestion:
    case kDiscardDbQuestion:
    case kDiscardDbxQuestion:
    case kDiscardDbtQuestion: DiscardEnrolment(); return {};
    case kDeleteDbxQuestion:
      shown_database_ = ShownDatabase::kDbx;
      TRY(ShowSignatureListsPage());
      settings.list_count = list_count_;
      return {};
    case kDeleteKekQuestion:
    case kDeleteDbQuestion:
    case kDeleteDbtQuestion: return BuildKeyDeletePage(PageOf(question));
    case kDeleteAllListsQuestion: return ConfirmAndDelete(ListDeletion::kAllLists, kDeleteListConfirm, settings);
    case kDeleteAllDataQuestion: return ConfirmAndDelete(ListDeletion::kWholeList, kDeleteDataConfirm, settings);
    case kDeleteCheckedDataQuestion: return ConfirmAndDelete(ListDeletion::kCheckedData, kDeleteDataConfirm, settings);
    default: break;
  }
  if (IsEnrolFileQuestion(question)) {
    PickEnrolFile(question);
    return {};
  }
  if (const Result<void> committed = OnCommit(question, settings); committed.Status() != EFI_UNSUPPORTED) {
    return committed;
  }
  if (InRange(question, kDataQuestions)) {
    ToggleCheckedFlag(question - kDataQuestions, event.value.b != 0, settings);
    return {};
  }
  return OnGeneratedQuestion(question, settings);
}

// EFI_UNSUPPORTED for a question that commits nothing.
Result<void> KeyForms::OnCommit(EFI_QUESTION_ID question, SecureBootConfiguration& settings) {
  if (!IsCommitQuestion(question)) return EFI_UNSUPPORTED;
  const crypto::CryptoService crypto = TRY(EnrolmentCrypto());
  const EFI_GUID* owner = owner_ ? &*owner_ : nullptr;
  Result<void> enrolled = EFI_UNSUPPORTED;
  TextId types;
  switch (question) {
    case kCommitPkQuestion: return CommitPk(crypto);
    case kCommitDbxQuestion: {
      const Result<void> committed = CommitDbx(settings, crypto);
      settings.certificate_format = static_cast<uint8_t>(DbxCertificateFormat::kWholeCertificate);
      return committed;
    }
    case kCommitKekQuestion:
      enrolled = EnrolKekFromFile(enrol_file_, owner, crypto);
      types = kKekFileTypes;
      break;
    case kCommitDbQuestion:
      enrolled = EnrollCertOrAuthFile(kDbName, enrol_file_, owner, crypto);
      types = kDbFileTypes;
      break;
    case kCommitDbtQuestion:
      enrolled = EnrollCertOrAuthFile(kDbtName, enrol_file_, owner, crypto);
      types = kDbtFileTypes;
      break;
    default: return EFI_UNSUPPORTED;
  }
  DiscardEnrolment();
  if (!enrolled) return Refuse(kUnsupportedFileType, types);
  return {};
}

Result<void> KeyForms::OnGeneratedQuestion(EFI_QUESTION_ID question, SecureBootConfiguration& /*settings*/) {
  if (InRange(question, kKekEntryQuestions))
    return DeleteSignatureEntry(PageOf(kDeleteKekQuestion), question - kKekEntryQuestions);
  if (InRange(question, kDbEntryQuestions))
    return DeleteSignatureEntry(PageOf(kDeleteDbQuestion), question - kDbEntryQuestions);
  if (InRange(question, kDbtEntryQuestions)) {
    return DeleteSignatureEntry(PageOf(kDeleteDbtQuestion), question - kDbtEntryQuestions);
  }
  if (InRange(question, kListQuestions)) return ShowSignatureDataPage(question - kListQuestions);
  return EFI_UNSUPPORTED;
}

Result<void> KeyForms::OnChanged(QuestionEvent event, SecureBootConfiguration& settings) {
  switch (event.question) {
    case kAttemptSecureBootQuestion: event.request = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY; return {};
    case kSecureBootModeQuestion: mode_form_entered_ = false; return {};
    case kResetKeysQuestion: return ResetKeys(settings);
    case kDeletePkQuestion: {
      const auto setup_mode = ReadModeByte(kSetupModeName, EFI_GLOBAL_VARIABLE);
      const bool pk_remains = setup_mode && *setup_mode != kSetupMode;
      settings.delete_pk = pk_remains ? 0 : 1;
      settings.has_pk = pk_remains ? 1 : 0;
      event.request = pk_remains ? EFI_BROWSER_ACTION_REQUEST_FORM_APPLY : EFI_BROWSER_ACTION_REQUEST_SUBMIT;
      return {};
    }
    case kKekOwnerQuestion:
    case kDbOwnerQuestion:
    case kDbxOwnerQuestion:
    case kDbtOwnerQuestion:
      owner_ = TRY(ParseOwnerGuidText(settings.owner_guid_text));
      event.request = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
      return {};
    default: return EFI_UNSUPPORTED;
  }
}

Result<void> KeyForms::OnFormOpen(EFI_QUESTION_ID question, SecureBootConfiguration& settings) {
  switch (question) {
    case kSecureBootModeQuestion:
      ShowSecureBootState();
      LoadKeyFormsState(settings);
      mode_form_entered_ = true;
      return {};
    case kPkOptionsQuestion:
    case kKekOptionsQuestion:
    case kDbOptionsQuestion:
    case kDbxOptionsQuestion:
    case kDbtOptionsQuestion: ReleaseEnrolFile(enrol_file_); return {};
    case kDeleteAllListsQuestion: settings.list_count = list_count_; return {};
    default: return EFI_UNSUPPORTED;
  }
}

// Leaving a form leaves custom mode, so that no unsigned key write stays open behind the pages.
void KeyForms::OnFormClose(EFI_QUESTION_ID question, SecureBootConfiguration& settings) {
  const auto custom_mode = ReadModeByte(kCustomModeName, CustomModeVendorGuid);
  if (custom_mode && *custom_mode == kCustomSecureBootMode) {
    settings.secure_boot_mode = kStandardSecureBootMode;
    Ignore(SetCustomMode(kStandardSecureBootMode));
  }
  if (question == kDeleteAllDataQuestion) {
    checked_flags_ = {};
    settings.checked_count = 0;
  }
}

Result<void> KeyForms::CommitPk(const crypto::CryptoService& crypto) {
  const auto contents = enrol_file_.IsOpen() ? enrol_file_.file.ReadAll() : Result<Buffer>(EFI_NOT_FOUND);
  switch (contents ? CheckPkCertificate(enrol_file_.name, *contents, crypto) : PkCheck::kUnsupportedFile) {
    case PkCheck::kUnsupportedFile: return Refuse(kUnsupportedFileType, kPkFileTypes);
    case PkCheck::kShortKey: return Refuse(kUnsupportedCertificate, kKeyTooShort);
    case PkCheck::kAccepted: break;
  }
  const Result<void> enrolled = EnrolPkFromFile(enrol_file_);
  ReleaseEnrolFile(enrol_file_);
  if (!enrolled) {
    Popup(kEnrollmentFailed.Fetch(), FormatText(kErrorStatus, enrolled.error()));
    return enrolled;
  }
  return {};
}

Result<void> KeyForms::CommitDbx(const SecureBootConfiguration& settings, const crypto::CryptoService& crypto) {
  const EFI_GUID* owner = owner_ ? &*owner_ : nullptr;
  if (enrol_file_.IsOpen()) {
    const auto certificate = enrol_file_.file.ReadAll();
    const auto dbx = ReadVariableToPool(kDbxName, EFI_IMAGE_SECURITY_DATABASE_GUID);
    if (certificate && dbx && DbxHoldsCertificate(*dbx, *certificate, crypto)) {
      DiscardEnrolment();
      Popup(kAlreadyInDbx);
      return EFI_ABORTED;
    }
  }
  const auto format = static_cast<DbxCertificateFormat>(settings.certificate_format);
  Result<void> enrolled;
  if (format == DbxCertificateFormat::kWholeCertificate || enrol_file_.kind == EnrolFileKind::kPeImage ||
      enrol_file_.kind == EnrolFileKind::kTimeBasedAuth) {
    enrolled = EnrollCertOrAuthFile(kDbxName, enrol_file_, owner, crypto);
  } else {
    const EFI_TIME time{.Year = settings.revocation_date.Year,
                        .Month = settings.revocation_date.Month,
                        .Day = settings.revocation_date.Day,
                        .Hour = settings.revocation_time.Hour,
                        .Minute = settings.revocation_time.Minute,
                        .Second = settings.revocation_time.Second};
    enrolled = EnrolDbxCertHash(enrol_file_, owner, {format, settings.always_revocation != 0, time}, crypto);
  }
  DiscardEnrolment();
  if (!enrolled) return Refuse(kUnsupportedFileType, kDbxFileTypes);
  return {};
}

Result<void> KeyForms::ResetKeys(SecureBootConfiguration& settings) {
  auto* popup = TRY(LocateProtocol<EFI_HII_POPUP_PROTOCOL>());
  EFI_HII_POPUP_SELECTION selection = EfiHiiPopupSelectionNo;
  TRY(popup->CreatePopup(popup, EfiHiiPopupStyleInfo, EfiHiiPopupTypeYesNo, hii_handle(), kResetKeysConfirm,
                         &selection));
  if (selection != EfiHiiPopupSelectionYes) return {};
  const Result<void> reset = ResetKeysToDefaults();
  // Whatever the reset managed, the page shows the keys as they now are.
  ShowSecureBootState();
  LoadKeyFormsState(settings);
  Ignore(reset);
  return {};
}

Result<void> KeyForms::ConfirmAndDelete(ListDeletion mode, TextId question, SecureBootConfiguration& settings) {
  if (IsYes(Popup(question, kPressOtherKey))) Ignore(DeleteCheckedListsOrData(mode));
  TRY(ShowSignatureListsPage());
  settings.list_count = list_count_;
  return {};
}

void KeyForms::ToggleCheckedFlag(size_t index, bool checked, SecureBootConfiguration& settings) {
  if (index >= checked_flags_.size()) return;
  if (checked_flags_[index] == static_cast<uint8_t>(checked)) return;
  checked_flags_[index] = checked ? 1 : 0;
  settings.checked_count = static_cast<uint32_t>(std::ranges::count(checked_flags_, uint8_t{1}));
}

}  // namespace lumvo::drivers::secure_boot
