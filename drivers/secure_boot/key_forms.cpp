// The forms of the key pages, and the settings of their buffer store as the variables give them.
#include "drivers/secure_boot/key_forms.h"

#include "base/print/format.h"
#include "base/services/variable.h"
#include "base/text/parse.h"
#include "drivers/secure_boot/key_variables.h"

namespace lumvo::drivers::secure_boot {
namespace {

constexpr uint8_t kCallback = EFI_IFR_FLAG_CALLBACK;
constexpr uint8_t kCallbackAndReset = EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED;
constexpr uint8_t kByte = EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC;
constexpr uint8_t kWord = EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_DEC;
constexpr uint8_t kGuidTextLength = SecureBootConfiguration::kGuidTextCapacity - 1;

constexpr QuestionField FieldAt(size_t offset) { return {kStoreId, offset}; }

// A hidden question that the conditions of the pages read.
struct HiddenValue {
  EFI_QUESTION_ID question;
  size_t offset;
  uint8_t format;
  uint64_t maximum;
};
constexpr HiddenValue kHiddenValues[] = {
    {kFileKindQuestion, offsetof(SecureBootConfiguration, file_kind), kByte, UINT8_MAX},
    {kCheckedCountQuestion, offsetof(SecureBootConfiguration, checked_count), kWord, UINT32_MAX},
    {kListCountQuestion, offsetof(SecureBootConfiguration, list_count), kWord, UINT32_MAX},
    {kHideSecureBootQuestion, offsetof(SecureBootConfiguration, hide_secure_boot), kByte, UINT8_MAX},
    {kHasPkQuestion, offsetof(SecureBootConfiguration, has_pk), kByte, UINT8_MAX},
    {kPhysicalPresenceQuestion, offsetof(SecureBootConfiguration, physical_presence), kByte, UINT8_MAX},
};

}  // namespace

Result<String> FormatGuidText(const EFI_GUID& guid) {
  const auto& d = guid.Data4;
  return FormatText(u"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2, guid.Data3, d[0], d[1],
                    d[2], d[3], d[4], d[5], d[6], d[7]);
}

Result<EFI_GUID> ParseOwnerGuidText(std::span<const CHAR16> text) {
  if (text.size() <= kGuidTextLength || text[kGuidTextLength] != 0) return EFI_INVALID_PARAMETER;
  const Text digits(text.data(), kGuidTextLength);
  if (digits.find(u'\0') != Text::npos) return EFI_INVALID_PARAMETER;
  return ParseGuidText(digits);
}

void KeyForms::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(SecureBootFormsGuid, kFormSetTitle, kFormSetHelp, EFI_HII_PLATFORM_SETUP_FORMSET_GUID, [&] {
    DeclareStore(forms);
    BuildMainForms(forms);
    BuildEnrolForms(forms);
    BuildDeletionForms(forms);
  });
}

void KeyForms::BuildMainForms(IfrOpcodeStream& forms) {
  forms.AppendForm(kMainForm, kFormSetTitle, [&] {
    forms.AppendSubtitleOpcode(kBlank);
    forms.AppendText(kCurrentState, kBlank, kSecureBootState);
    forms.AppendGrayOutIf(FormCondition::Equals(kHideSecureBootQuestion, 1), [&] {
      forms.AppendGrayOutIf(FormCondition::Differs(kPhysicalPresenceQuestion, 1), [&] {
        forms.AppendCheckboxOpcode({kAttemptSecureBootQuestion, kAttemptSecureBoot, kAttemptSecureBootHelp,
                                    FieldAt(offsetof(SecureBootConfiguration, attempt_secure_boot)),
                                    kCallbackAndReset});
      });
    });
    forms.AppendSubtitleOpcode(kBlank);
    forms.AppendOneOfOpcode({kSecureBootModeQuestion, kSecureBootMode, kSecureBootModeHelp,
                             FieldAt(offsetof(SecureBootConfiguration, secure_boot_mode)), kCallback},
                            kByte, [&] {
                              forms.AppendOneOfOptionOpcode(kStandardMode, kStandardSecureBootMode, true);
                              forms.AppendOneOfOptionOpcode(kCustomMode, kCustomSecureBootMode);
                            });
    forms.AppendSuppressIf(FormCondition::Equals(kSecureBootModeQuestion, kStandardSecureBootMode), [&] {
      forms.AppendGrayOutIf(FormCondition::Differs(kPhysicalPresenceQuestion, 1), [&] {
        forms.AppendGotoOpcode({kCustomOptionsQuestion, kCustomOptions, kCustomOptionsHelp, {}, kCallback},
                               kOptionsForm);
      });
    });
    forms.AppendSubtitleOpcode(kBlank);
    forms.AppendActionOpcode({kResetKeysQuestion, kResetKeys, kResetKeysHelp, {}, kCallback});
  });

  forms.AppendForm(kOptionsForm, kCustomOptions, [&] {
    forms.AppendGotoOpcode({kPkOptionsQuestion, kPkOptions, kPkOptionsHelp, {}, kCallback}, kPkOptionsForm);
    forms.AppendGotoOpcode({kKekOptionsQuestion, kKekOptions, kKekOptionsHelp, {}, kCallback}, kKekOptionsForm);
    forms.AppendGotoOpcode({kDbOptionsQuestion, kDbOptions, kDbOptionsHelp, {}, kCallback}, kDbOptionsForm);
    forms.AppendGotoOpcode({kDbxOptionsQuestion, kDbxOptions, kDbxOptionsHelp, {}, kCallback}, kDbxOptionsForm);
    forms.AppendGotoOpcode({kDbtOptionsQuestion, kDbtOptions, kDbtOptionsHelp, {}, kCallback}, kDbtOptionsForm);
  });

  forms.AppendForm(kPkOptionsForm, kPkOptions, [&] {
    forms.AppendGrayOutIf(FormCondition::Equals(kHasPkQuestion, 1), [&] {
      forms.AppendGotoOpcode({kEnrollPkQuestion, kEnrollPk, kEnrollPkHelp, {}, kCallback}, kEnrollPkForm);
    });
    forms.AppendSubtitleOpcode(kBlank);
    forms.AppendGrayOutIf(FormCondition::Equals(kHideSecureBootQuestion, 1), [&] {
      forms.AppendCheckboxOpcode({kDeletePkQuestion, kDeletePk, kDeletePkHelp,
                                  FieldAt(offsetof(SecureBootConfiguration, delete_pk)), kCallbackAndReset});
    });
  });

  forms.AppendForm(kKekOptionsForm, kKekOptions, [&] {
    forms.AppendGotoOpcode({kEnrollKekQuestion, kEnrollKek, kEnrollKekHelp}, kEnrollKekForm);
    forms.AppendGotoOpcode({kDeleteKekQuestion, kDeleteKek, kDeleteKekHelp, {}, kCallback}, kDeleteKekForm);
  });
  forms.AppendForm(kDbOptionsForm, kDbOptions, [&] {
    forms.AppendGotoOpcode({kEnrollDbQuestion, kEnrollSignature, kEnrollSignatureHelp}, kEnrollDbForm);
    forms.AppendGotoOpcode({kDeleteDbQuestion, kDeleteSignature, kDeleteSignatureHelp, {}, kCallback}, kDeleteDbForm);
  });
  forms.AppendForm(kDbxOptionsForm, kDbxOptions, [&] {
    forms.AppendGotoOpcode({kEnrollDbxQuestion, kEnrollSignature, kEnrollSignatureHelp}, kEnrollDbxForm);
    forms.AppendGotoOpcode({kDeleteDbxQuestion, kDeleteSignature, kDeleteSignatureHelp, {}, kCallback},
                           kDeleteListsForm);
  });
  forms.AppendForm(kDbtOptionsForm, kDbtOptions, [&] {
    forms.AppendGotoOpcode({kEnrollDbtQuestion, kEnrollSignature, kEnrollSignatureHelp}, kEnrollDbtForm);
    forms.AppendGotoOpcode({kDeleteDbtQuestion, kDeleteSignature, kDeleteSignatureHelp, {}, kCallback}, kDeleteDbtForm);
  });
}

void KeyForms::BuildEnrolForms(IfrOpcodeStream& forms) {
  const auto file_line = [&](EFI_FORM_ID form) {
    forms.AppendGuidLabelOpcode(form);
    forms.AppendGuidLabelOpcode(kEndLabel);
  };
  const auto owner = [&](EFI_QUESTION_ID question) {
    forms.AppendStringQuestion({question, kSignatureGuid, kSignatureGuidHelp,
                                FieldAt(offsetof(SecureBootConfiguration, owner_guid_text)), kCallback},
                               kGuidTextLength, kGuidTextLength);
  };
  const auto commit_and_discard = [&](EFI_QUESTION_ID commit, EFI_QUESTION_ID discard, uint8_t commit_flags) {
    forms.AppendSubtitleOpcode(kBlank);
    forms.AppendGotoOpcode({commit, kCommitChanges, kCommitHelp, {}, commit_flags}, kOptionsForm);
    forms.AppendGotoOpcode({discard, kDiscardChanges, kDiscardChanges, {}, kCallback}, kOptionsForm);
  };

  forms.AppendForm(kEnrollPkForm, kEnrollPk, [&] {
    forms.AppendGotoOpcode({kEnrollPkFileQuestion, kEnrollPkUsingFile, kEnrollFileHelp, {}, kCallback}, kEnrollPkForm);
    file_line(kEnrollPkForm);
    commit_and_discard(kCommitPkQuestion, kDiscardPkQuestion, kCallbackAndReset);
  });
  forms.AppendForm(kEnrollKekForm, kEnrollKek, [&] {
    forms.AppendGotoOpcode({kEnrollKekFileQuestion, kEnrollKekUsingFile, kEnrollKekUsingFileHelp, {}, kCallback},
                           kEnrollKekForm);
    file_line(kEnrollKekForm);
    owner(kKekOwnerQuestion);
    commit_and_discard(kCommitKekQuestion, kDiscardKekQuestion, kCallback);
  });
  forms.AppendForm(kEnrollDbForm, kEnrollSignature, [&] {
    forms.AppendGotoOpcode({kEnrollDbFileQuestion, kEnrollSignatureUsingFile, kEnrollFileHelp, {}, kCallback},
                           kEnrollDbForm);
    file_line(kEnrollDbForm);
    owner(kDbOwnerQuestion);
    commit_and_discard(kCommitDbQuestion, kDiscardDbQuestion, kCallback);
  });
  forms.AppendForm(kEnrollDbxForm, kEnrollSignature, [&] {
    const uint16_t certificate = static_cast<uint16_t>(EnrolFileKind::kDerCertificate);
    forms.AppendGotoOpcode({kEnrollDbxFileQuestion, kEnrollSignatureUsingFile, kEnrollFileHelp, {}, kCallback},
                           kEnrollDbxForm);
    file_line(kEnrollDbxForm);
    forms.AppendGrayOutIf(
        FormCondition::Equals(kFileKindQuestion, static_cast<uint16_t>(EnrolFileKind::kTimeBasedAuth)),
        [&] { owner(kDbxOwnerQuestion); });
    forms.AppendSuppressIf(FormCondition::Differs(kFileKindQuestion, certificate), [&] {
      forms.AppendOneOfOpcode({kCertificateFormatQuestion, kSignatureFormat, kSignatureFormatHelp,
                               FieldAt(offsetof(SecureBootConfiguration, certificate_format))},
                              kByte, [&] {
                                forms.AppendOneOfOptionOpcode(kX509CertSha256, 1, true);
                                forms.AppendOneOfOptionOpcode(kX509CertSha384, 2);
                                forms.AppendOneOfOptionOpcode(kX509CertSha512, 3);
                                forms.AppendOneOfOptionOpcode(kX509Cert, 4);
                              });
    });
    forms.AppendSuppressIf(FormCondition::Differs(kFileKindQuestion, static_cast<uint16_t>(EnrolFileKind::kPeImage)),
                           [&] { forms.AppendText(kPeImageSha256, kPeImageEnrolled); });
    forms.AppendSuppressIf(
        FormCondition::Differs(kFileKindQuestion, static_cast<uint16_t>(EnrolFileKind::kTimeBasedAuth)),
        [&] { forms.AppendText(kAuthData, kAuthDataEnrolled); });
    forms.AppendSuppressIf(
        FormCondition::Equals(kCertificateFormatQuestion,
                              static_cast<uint16_t>(DbxCertificateFormat::kWholeCertificate)),
        [&] {
          forms.AppendCheckboxOpcode({kAlwaysRevocationQuestion, kAlwaysRevocation, kAlwaysRevocationHelp,
                                      FieldAt(offsetof(SecureBootConfiguration, always_revocation))});
          forms.AppendSuppressIf(FormCondition::Equals(kAlwaysRevocationQuestion, 1), [&] {
            forms.AppendDateQuestion({kRevocationDateQuestion, kRevocationDate, kRevocationDate,
                                      FieldAt(offsetof(SecureBootConfiguration, revocation_date))});
            forms.AppendTimeQuestion({kRevocationTimeQuestion, kRevocationTime, kRevocationTime,
                                      FieldAt(offsetof(SecureBootConfiguration, revocation_time))});
          });
        });
    commit_and_discard(kCommitDbxQuestion, kDiscardDbxQuestion, kCallback);
  });
  forms.AppendForm(kEnrollDbtForm, kEnrollSignature, [&] {
    forms.AppendGotoOpcode({kEnrollDbtFileQuestion, kEnrollSignatureUsingFile, kEnrollFileHelp, {}, kCallback},
                           kEnrollDbtForm);
    file_line(kEnrollDbtForm);
    owner(kDbtOwnerQuestion);
    commit_and_discard(kCommitDbtQuestion, kDiscardDbtQuestion, kCallback);
    // What the conditions of every page read, never shown.
    forms.AppendSuppressIf(FormCondition::Always(), [&] {
      for (const HiddenValue& hidden : kHiddenValues) {
        forms.AppendNumericQuestion({hidden.question, kBlank, kBlank, FieldAt(hidden.offset), EFI_IFR_FLAG_READ_ONLY},
                                    hidden.format, {0, hidden.maximum, 0});
      }
    });
  });
}

void KeyForms::BuildDeletionForms(IfrOpcodeStream& forms) {
  const auto labels = [&](uint16_t start) {
    forms.AppendGuidLabelOpcode(start);
    forms.AppendGuidLabelOpcode(kEndLabel);
  };
  forms.AppendForm(kDeleteKekForm, kDeleteKek, [&] { labels(kDeleteKekLabel); });
  forms.AppendForm(kDeleteDbForm, kDeleteSignature, [&] { labels(kDeleteDbLabel); });
  forms.AppendForm(kDeleteDbtForm, kDeleteSignature, [&] { labels(kDeleteDbtLabel); });
  forms.AppendForm(kDeleteListsForm, kDeleteListsTitle, [&] {
    forms.AppendGrayOutIf(FormCondition::Equals(kListCountQuestion, 0), [&] { labels(kListButtonsLabel); });
    forms.AppendSubtitleOpcode(kBlank);
    labels(kListsLabel);
  });
  forms.AppendForm(kDeleteDataForm, kDeleteDataTitle, [&] {
    forms.AppendGotoOpcode({kDeleteAllDataQuestion, kDeleteAllData, kDeleteAllDataHelp, {}, kCallback},
                           kDeleteListsForm);
    forms.AppendGrayOutIf(FormCondition::Equals(kCheckedCountQuestion, 0), [&] {
      forms.AppendGotoOpcode({kDeleteCheckedDataQuestion, kDeleteCheckedData, kDeleteCheckedDataHelp, {}, kCallback},
                             kDeleteListsForm);
    });
    forms.AppendSubtitleOpcode(kBlank);
    labels(kDataLabel);
  });
}

void KeyForms::OnUnregister() {
  ReleaseEnrolFile(enrol_file_);
  owner_.reset();
  checked_flags_ = {};
}

Result<SecureBootConfiguration> KeyForms::LoadSettings() {
  SecureBootConfiguration settings{};
  LoadKeyFormsState(settings);
  // The owner that the page was given stays shown while the browser reads the settings again.
  if (owner_ && *owner_ != EFI_GUID{}) {
    const String text = TRY(FormatGuidText(*owner_));
    std::ranges::copy(text.View(), settings.owner_guid_text);
  }
  return settings;
}

// Only a platform with a PK has a secure boot to ask for.
Result<void> KeyForms::SaveSettings(const SecureBootConfiguration& settings) {
  SecureBootConfiguration current{};
  LoadKeyFormsState(current);
  if (current.hide_secure_boot == 1) return {};
  return WriteSecureBootEnable(settings.attempt_secure_boot);
}

void KeyForms::LoadKeyFormsState(SecureBootConfiguration& settings) const {
  settings.certificate_format = static_cast<uint8_t>(DbxCertificateFormat::kWholeCertificate);
  settings.always_revocation = 1;
  EFI_TIME now{};
  if (!EFI_ERROR(RuntimeServices().GetTime(&now, nullptr))) {
    settings.revocation_date = {now.Year, now.Month, now.Day};
    settings.revocation_time = {now.Hour, now.Minute, 0};
  }
  settings.file_kind = static_cast<uint8_t>(enrol_file_.IsOpen() ? enrol_file_.kind : EnrolFileKind::kNone);
  settings.physical_presence = 1;

  const auto setup_mode = ReadModeByte(kSetupModeName, EFI_GLOBAL_VARIABLE);
  settings.has_pk = setup_mode && *setup_mode != kSetupMode ? 1 : 0;
  settings.attempt_secure_boot = 0;
  settings.hide_secure_boot = !setup_mode || *setup_mode != kUserMode ? 1 : 0;
  if (settings.hide_secure_boot == 0) {
    const auto enable = ReadModeByte(kSecureBootEnableName, SecureBootEnableVendorGuid);
    settings.attempt_secure_boot = enable && *enable == kSecureBootEnabled ? 1 : 0;
  }
  settings.secure_boot_mode = ReadModeByte(kCustomModeName, CustomModeVendorGuid).value_or(kStandardSecureBootMode);
}

void KeyForms::ShowSecureBootState() {
  const auto secure_boot = ReadModeByte(kSecureBootName, EFI_GLOBAL_VARIABLE);
  if (!secure_boot) return;
  const String state = (*secure_boot == kSecureBootEnabled ? kEnabled : kDisabled).Fetch().value_or(String());
  Ignore(StoreHiiString(hii_handle(), kSecureBootState, state));
}

}  // namespace lumvo::drivers::secure_boot
