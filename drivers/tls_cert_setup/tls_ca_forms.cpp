// The forms of the authorities' page, what its questions do, and the rewrites of "TlsCaCertificate" behind them.
// The variable may come from the host as it is, so every walk over it checks each list before it trusts a size.
#include "drivers/tls_cert_setup/tls_ca_forms.h"

#include <algorithm>

#include "base/device_path/files.h"
#include "base/device_path/handles.h"
#include "base/print/format.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "base/text/parse.h"
#include "drivers/secure_boot/signature_lists.h"
#include "uefi/protocol/hii_popup.h"

namespace lumvo::drivers::tls_cert_setup {
namespace {

using secure_boot::ShownList;

constexpr Text kCertificateExtensions[] = {u".cer", u".der", u".crt", u".pem"};
constexpr size_t kExtensionLength = 4;

// A variable that the page creates survives a reset; the host's copy is made anew at every start.
constexpr uint32_t kEnrolledAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

bool IsX509(const EFI_GUID& type) { return type == EFI_CERT_X509_GUID; }

}  // namespace

Result<EFI_GUID> ParseCertGuidText(std::span<const CHAR16> text) {
  if (text.size() <= kOwnerTextLength || text[kOwnerTextLength] != 0) return EFI_INVALID_PARAMETER;
  const Text digits(text.data(), kOwnerTextLength);
  if (digits.find(u'\0') != Text::npos) return EFI_INVALID_PARAMETER;
  return ParseGuidText(digits);
}

Result<void> CheckCertificateFileName(Text name) {
  if (name.size() <= kExtensionLength) return EFI_INVALID_PARAMETER;
  const bool known =
      std::ranges::any_of(kCertificateExtensions, [&](Text extension) { return name.ends_with(extension); });
  return known ? Result<void>() : EFI_UNSUPPORTED;
}

Result<Buffer> BuildTlsCaList(const EFI_GUID& owner, Bytes certificate) {
  return secure_boot::BuildSignatureList(EFI_CERT_X509_GUID, owner, certificate);
}

Vector<EFI_GUID> ListedCertificateOwners(Bytes lists) {
  Vector<EFI_GUID> owners;
  const auto walked = secure_boot::WalkSignatureLists(lists);
  if (!walked) return owners;
  for (const ShownList& list : walked->lists) {
    if (!IsX509(list.type)) continue;
    for (size_t entry = 0; entry < list.Count(); ++entry) {
      if (!owners.Append(list.Owner(entry))) return owners;
    }
  }
  return owners;
}

Result<Buffer> WithoutCertificate(Bytes lists, size_t index) { return secure_boot::WithoutEntry(lists, index, IsX509); }

void TlsCaForms::BuildForms(IfrOpcodeStream& forms) {
  constexpr uint8_t kCallback = EFI_IFR_FLAG_CALLBACK;
  forms.AppendFormSet(TlsCaFormsGuid, kFormSetTitle, kFormSetHelp, EFI_HII_PLATFORM_SETUP_FORMSET_GUID, [&] {
    DeclareStore(forms);
    forms.AppendForm(kMainForm, kMainTitle, [&] {
      forms.AppendGotoOpcode({kServerCaQuestion, kServerCa, kServerCaHelp, {}, kCallback}, kServerCaForm);
      // Client certificates are not offered, so their page stays out of reach.
      forms.AppendGrayOutIf(FormCondition::Always(), [&] {
        forms.AppendGotoOpcode({kClientCertQuestion, kClientCert, kClientCertHelp, {}, kCallback}, kClientCertForm);
      });
    });
    forms.AppendForm(kServerCaForm, kServerCa, [&] {
      forms.AppendGotoOpcode({kEnrollQuestion, kEnrollCert, kEnrollCertHelp, {}, kCallback}, kEnrollForm);
      forms.AppendGotoOpcode({kDeleteQuestion, kDeleteCert, kDeleteCertHelp, {}, kCallback}, kDeleteForm);
    });
    forms.AppendForm(kClientCertForm, kClientCert, [&] {
      forms.AppendGuidLabelOpcode(kClientCertLabel);
      forms.AppendGuidLabelOpcode(kEndLabel);
    });
    forms.AppendForm(kEnrollForm, kEnrollCert, [&] {
      forms.AppendGotoOpcode({kEnrollFileQuestion, kEnrollUsingFile, kEnrollUsingFileHelp, {}, kCallback}, kEnrollForm);
      forms.AppendGuidLabelOpcode(kEnrollFileLabel);
      forms.AppendGuidLabelOpcode(kEndLabel);
      forms.AppendStringQuestion({kCertGuidQuestion, kCertGuid, kCertGuidHelp,
                                  Field(offsetof(TLS_AUTH_CONFIG_IFR_NVDATA, CertGuid)), kCallback},
                                 kOwnerTextLength, kOwnerTextLength);
      forms.AppendGotoOpcode({kCommitQuestion, kCommitExit, kCommitExitHelp, {}, kCallback}, kMainForm);
      forms.AppendGotoOpcode({kDiscardQuestion, kDiscardExit, kDiscardExitHelp, {}, kCallback}, kMainForm);
    });
    forms.AppendForm(kDeleteForm, kDeleteCert, [&] {
      forms.AppendGuidLabelOpcode(kDeleteLabel);
      forms.AppendGuidLabelOpcode(kEndLabel);
    });
  });
}

void TlsCaForms::OnUnregister() {
  ReleaseTlsEnrolFile();
  owner_.reset();
  client_cert_.ForgetStrings();
  enrol_file_line_.ForgetStrings();
  certificates_.ForgetStrings();
}

Result<void> TlsCaForms::OnQuestion(QuestionEvent event) {
  TRY(LocateProtocol<EFI_HII_POPUP_PROTOCOL>());
  auto read = ReadEditedSettings();
  TLS_AUTH_CONFIG_IFR_NVDATA edited = read.value_or(TLS_AUTH_CONFIG_IFR_NVDATA{});
  switch (event.action) {
    case EFI_BROWSER_ACTION_FORM_OPEN: reopening_enrol_form_ = false; return {};
    case EFI_BROWSER_ACTION_FORM_CLOSE:
      if (!reopening_enrol_form_) ReleaseTlsEnrolFile();
      break;
    case EFI_BROWSER_ACTION_CHANGED:
      if (event.question != kCertGuidQuestion || !owner_) break;
      // A malformed text leaves the pending owner as it was.
      if (const auto owner = ParseCertGuidText(edited.CertGuid)) {
        owner_ = *owner;
        event.request = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
      }
      break;
    case EFI_BROWSER_ACTION_CHANGING: TRY(OnChanging(event.question, edited)); break;
    default: return {};
  }
  if (read) Ignore(WriteEditedSettings(edited));
  return {};
}

Result<void> TlsCaForms::OnChanging(EFI_QUESTION_ID question, TLS_AUTH_CONFIG_IFR_NVDATA& edited) {
  switch (question) {
    case kServerCaQuestion:
    case kClientCertQuestion:
      edited = {};
      // The owner starts as the zero GUID until one is typed.
      if (!owner_) owner_ = EFI_GUID{};
      Ignore((question == kServerCaQuestion ? enrol_file_line_ : client_cert_).Rebuild(hii_handle(), [] {}));
      return {};
    case kEnrollFileQuestion:
      ReleaseTlsEnrolFile();
      // The question leads back to its own form, which the browser closes and opens again behind the explorer; the
      // file chosen meanwhile must outlive that.
      reopening_enrol_form_ = true;
      Ignore(explorer_.PickFileThroughExplorer({}, [&](DevicePathView chosen) { return OnTlsCaFileChosen(chosen); }));
      return {};
    case kCommitQuestion:
      // The failure has been shown; the browser goes on.
      if (!EnrolChosenFile()) ShowEnrolFailure();
      return {};
    case kDiscardQuestion:
      ReleaseTlsEnrolFile();
      owner_.reset();
      return {};
    case kDeleteQuestion: return ListTlsCaCertificates();
    default: break;
  }
  if (question >= kFirstCertificateQuestion && question < kFirstCertificateQuestion + kCertificateQuestions) {
    DeleteCertificate(question - kFirstCertificateQuestion);
    return ListTlsCaCertificates();
  }
  return {};
}

Result<void> TlsCaForms::EnrolChosenFile() {
  struct Release {
    ~Release() {
      forms.ReleaseTlsEnrolFile();
      forms.owner_.reset();
    }
    TlsCaForms& forms;
  } release{*this};
  TRY(CheckCertificateFileName(enrol_file_.name));
  if (!enrol_file_.file || !owner_) return EFI_INVALID_PARAMETER;
  const Buffer certificate = TRY(enrol_file_.file.ReadAll());
  const Buffer list = TRY(BuildTlsCaList(*owner_, certificate));
  uint32_t attributes = 0;
  const auto stored = ReadVariableToPool(EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID, &attributes);
  if (stored) {
    attributes |= EFI_VARIABLE_APPEND_WRITE;
  } else if (stored.error() == EFI_NOT_FOUND) {
    attributes = kEnrolledAttributes;
  } else {
    return stored.error();
  }
  return WriteVariable(EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID, attributes, list);
}

void TlsCaForms::ShowEnrolFailure() const {
  const auto popup = LocateProtocol<EFI_HII_POPUP_PROTOCOL>();
  if (!popup) return;
  EFI_HII_POPUP_SELECTION selection = EfiHiiPopupSelectionOk;
  Ignore((*popup)->CreatePopup(*popup, EfiHiiPopupStyleError, EfiHiiPopupTypeOk, hii_handle(), kEnrollFailure,
                               &selection));
}

void TlsCaForms::DeleteCertificate(size_t index) {
  uint32_t attributes = 0;
  const auto lists = ReadVariableToPool(EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID, &attributes);
  if (!lists) return;
  const auto remaining = WithoutCertificate(*lists, index);
  if (!remaining) return;
  // With no list left the write deletes the variable.
  Ignore(WriteVariable(EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID, attributes, *remaining));
}

Result<void> TlsCaForms::ListTlsCaCertificates() {
  const Buffer lists =
      ReadVariableToPool(EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID).value_or(Buffer());
  const Vector<EFI_GUID> owners = ListedCertificateOwners(lists);
  return certificates_.Rebuild(hii_handle(), [&] {
    for (size_t index = 0; index < owners.size() && index < kCertificateQuestions; ++index) {
      const EFI_STRING_ID prompt = certificates_.AddString(FormatText(u"%g", owners[index]));
      certificates_.AppendCheckboxOpcode({static_cast<EFI_QUESTION_ID>(kFirstCertificateQuestion + index),
                                          prompt,
                                          kCertGuidItemHelp,
                                          {},
                                          EFI_IFR_FLAG_CALLBACK});
    }
  });
}

void TlsCaForms::ReleaseTlsEnrolFile() {
  Ignore(enrol_file_.file.Close());
  enrol_file_.name = {};
}

bool TlsCaForms::OnTlsCaFileChosen(DevicePathView path) {
  if (path.empty()) return true;
  const auto text = DevicePathToTextString(path, false, true);
  if (!text) return true;
  const Text view = text->View();
  const size_t slash = view.rfind(u'\\');
  auto name = String::From(slash == Text::npos ? view : view.substr(slash + 1));
  if (!name) return true;
  ReleaseTlsEnrolFile();
  enrol_file_.name = std::move(*name);
  // A file that does not open is still shown; enrolling it fails.
  if (auto file = OpenFileByDevicePath(path)) enrol_file_.file = std::move(*file);
  Ignore(enrol_file_line_.Rebuild(hii_handle(), [&] {
    enrol_file_line_.AppendSubtitleOpcode(enrol_file_line_.AddString(enrol_file_.name.View()));
  }));
  return true;
}

}  // namespace lumvo::drivers::tls_cert_setup
