// The "Tls Auth Configuration" form set: the server authorities of "TlsCaCertificate", enrolled one file at a time
// under an owner GUID that the user types, and deleted one entry at a time. The page keeps no settings of its own;
// its buffer only carries the GUID's text while it is typed.
#pragma once

#include <array>
#include <optional>

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "base/services/file.h"
#include "drivers/tls_cert_setup/tls_cert_setup.texts.h"
#include "setup/explorer/explorer.h"
#include "uefi/protocol/tls.h"

namespace lumvo::drivers::tls_cert_setup {

inline constexpr EFI_GUID TlsCaFormsGuid = "B0EAE4F8-9A04-4C6D-A748-793DAA0F65DF"_guid;
// The running driver's record on its image handle, by which a second copy finds the first.
inline constexpr EFI_GUID TlsCaInstanceGuid = "7CA1024F-EB17-11E5-9DBA-28D2447C4829"_guid;

inline constexpr size_t kOwnerTextLength = 36;

// The form set's buffer store: the owner GUID as text, and its terminator.
struct TLS_AUTH_CONFIG_IFR_NVDATA {
  std::array<CHAR16, kOwnerTextLength + 1> CertGuid;
};
static_assert(sizeof(TLS_AUTH_CONFIG_IFR_NVDATA) == 74);

// The file chosen for enrolment, open until it is enrolled, discarded or its form closes.
struct TlsEnrolFile {
  File file;
  String name;  // As the page shows it, the last part of the file's path.
};

// The owner of a typed text: 36 characters in the GUID's text form, either case, then the terminator. Anything else
// is EFI_INVALID_PARAMETER.
Result<EFI_GUID> ParseCertGuidText(std::span<const CHAR16> text);

// What enrolment takes: ".cer", ".der", ".crt" or ".pem", in that case, behind at least one character.
// EFI_INVALID_PARAMETER for a name too short to hold more than the extension, EFI_UNSUPPORTED for another extension.
Result<void> CheckCertificateFileName(Text name);

// The new list of a certificate file, stored as it is: one X.509 entry of the owner and the file's bytes.
Result<Buffer> BuildTlsCaList(const EFI_GUID& owner, Bytes certificate);

// The owners of the X.509 entries, in order, of the lists up to the first that does not hold together.
Vector<EFI_GUID> ListedCertificateOwners(Bytes lists);

// The lists without the X.509 entry at that running index, counted over all lists; a list left empty goes, lists of
// other types stay as they are. EFI_NOT_FOUND when no entry has the index, and a failure for lists that do not all
// hold together, which are never rewritten.
Result<Buffer> WithoutCertificate(Bytes lists, size_t index);

class TlsCaForms final : public BufferFormDriver<TLS_AUTH_CONFIG_IFR_NVDATA> {
 public:
  explicit constexpr TlsCaForms(setup::explorer::FileExplorer& explorer)
      : BufferFormDriver(texts,
                         {.list_guid = TlsCaFormsGuid, .path_guid = TlsCaFormsGuid, .forms_wait_for_reader = true},
                         {kStoreId, TlsCaFormsGuid, kStoreName}),
        explorer_(explorer) {}

  // The enrolment of the chosen file under the pending owner, appended to "TlsCaCertificate" or creating it. The
  // file and the owner are let go whatever happens.
  Result<void> EnrolChosenFile();

  // Deletes the X.509 entry of that running index; nothing happens when the variable cannot be read or rewritten.
  void DeleteCertificate(size_t index);

  // Closes the chosen file and forgets its name.
  void ReleaseTlsEnrolFile();

  // The explorer's choice: remembered, opened read-only when it can be, and shown on the enrolment page. The
  // explorer always closes after it.
  bool OnTlsCaFileChosen(DevicePathView path);

 private:
  static constexpr EFI_VARSTORE_ID kStoreId = 1;
  static constexpr TerminatedText kStoreName = u"TLS_AUTH_CONFIG_IFR_NVDATA";

  enum FormId : EFI_FORM_ID {
    kMainForm = 1,
    kServerCaForm = 2,
    kClientCertForm = 3,
    kEnrollForm = 4,
    kDeleteForm = 5,
  };
  enum QuestionId : EFI_QUESTION_ID {
    kServerCaQuestion = 0x1000,
    kClientCertQuestion = 0x1001,
    kEnrollQuestion = 0x1002,
    kDeleteQuestion = 0x1003,
    kEnrollFileQuestion = 0x1004,
    kCertGuidQuestion = 0x1005,
    kCommitQuestion = 0x1006,
    kDiscardQuestion = 0x1007,
    kFirstCertificateQuestion = 0x2000,
  };
  static constexpr size_t kCertificateQuestions = 0x1000;
  static constexpr uint16_t kClientCertLabel = 3, kEnrollFileLabel = 4, kDeleteLabel = 0x1101, kEndLabel = 0xFFFF;

  void BuildForms(IfrOpcodeStream& forms) override;
  void OnUnregister() override;
  Result<void> OnQuestion(QuestionEvent event) override;
  Result<void> OnChanging(EFI_QUESTION_ID question, TLS_AUTH_CONFIG_IFR_NVDATA& edited);
  Result<TLS_AUTH_CONFIG_IFR_NVDATA> LoadSettings() override { return TLS_AUTH_CONFIG_IFR_NVDATA{}; }
  Result<void> SaveSettings(const TLS_AUTH_CONFIG_IFR_NVDATA& /*settings*/) override { return {}; }

  Result<void> ListTlsCaCertificates();
  void ShowEnrolFailure() const;

  setup::explorer::FileExplorer& explorer_;
  TlsEnrolFile enrol_file_;
  std::optional<EFI_GUID> owner_;
  bool reopening_enrol_form_ = false;
  LabelSection client_cert_{{TlsCaFormsGuid, kClientCertForm, kClientCertLabel, kEndLabel}};
  LabelSection enrol_file_line_{{TlsCaFormsGuid, kEnrollForm, kEnrollFileLabel, kEndLabel}};
  LabelSection certificates_{{TlsCaFormsGuid, kDeleteForm, kDeleteLabel, kEndLabel}};
};

}  // namespace lumvo::drivers::tls_cert_setup
