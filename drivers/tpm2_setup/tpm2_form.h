// Tpm2Setup's page, "TCG2 Configuration": the TPM that the platform found, its banks, event-log formats and interface,
// the choices of device, interface, presence-interface version and ACPI table revision, and a physical-presence
// operation for the next boot. The settings are EFI variables that the browser reads and writes itself.
#pragma once

#include "base/hii/form_driver.h"
#include "drivers/tpm2_setup/presence_request.h"
#include "drivers/tpm2_setup/tpm2_setup.texts.h"
#include "uefi/lumvo/pcd_tokens.h"
#include "uefi/protocol/tcg2.h"

namespace lumvo::drivers::tpm2_setup {

inline constexpr EFI_GUID Tpm2ConfigInstanceGuid = "4D9CBEF0-15A0-4D0C-83DB-5213E710C23F"_guid;

inline constexpr TerminatedText kDeviceDetectionName = u"TCG2_DEVICE_DETECTION";
inline constexpr TerminatedText kConfigurationName = u"TCG2_CONFIGURATION";
inline constexpr TerminatedText kVersionName = u"TCG2_VERSION";
inline constexpr TerminatedText kConfigurationInfoName = u"TCG2_CONFIGURATION_INFO";
inline constexpr uint32_t kStoredSetting = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// The TPM that the platform was configured with.
enum TpmDevice : uint8_t { kNoTpmDevice = 0, kTpm12Device = 1, kTpm20Device = 2 };

// "TCG2_VERSION".
struct Tcg2Version {
  char ppi_version[8];  // "1.2" or "1.3", padded with zeros.
  uint8_t acpi_revision;
  uint8_t unused[7];
};
static_assert(sizeof(Tcg2Version) == 16);

// Whether the page offers both choices that the version holds, which is what the validator checks it for; the entry
// then need not have the forms parsed to learn it.
bool OffersVersion(const Tcg2Version& version);

// "TCG2_CONFIGURATION_INFO", which only the page writes, for its conditions.
struct Tcg2ConfigurationInfo {
  uint8_t bank_supported[5];  // SHA1, SHA256, SHA384, SHA512, SM3_256
  uint8_t interface;          // TpmInterface
  uint8_t fifo_capable;
  uint8_t crb_capable;
  uint8_t change_eps_supported;
};
static_assert(sizeof(Tcg2ConfigurationInfo) == 9);

class Tpm2ConfigForm final : public FormDriver {
 public:
  constexpr Tpm2ConfigForm()
      : FormDriver(
            texts,
            {.list_guid = Tpm2ConfigFormsGuid, .path_guid = Tpm2ConfigFormsGuid, .forms_wait_for_reader = true}) {}

  // What the entry found, for the page to show. Without TCG2 (no TPM, or a TPM 1.2) the capability stays zero.
  void Detect(TpmDevice device, EFI_TCG2_PROTOCOL* tcg2);

 private:
  enum QuestionId : EFI_QUESTION_ID {
    // The hidden numbers that the conditions read: bytes of TCG2_CONFIGURATION_INFO.
    kSm3SupportedQuestion = 1,
    kSha512SupportedQuestion,
    kSha384SupportedQuestion,
    kSha256SupportedQuestion,
    kSha1SupportedQuestion,
    kChangeEpsQuestion,
    kCrbCapableQuestion,
    kFifoCapableQuestion,
    kDeviceQuestion = 0x2000,
    kOperationQuestion = 0x2001,
    kParameterQuestion = 0x2002,
    kFirstBankQuestion = 0x2003,
    kLastBankQuestion = 0x2007,
    kInterfaceQuestion = 0x2008,
    kPpiVersionQuestion = 0x2009,
    kAcpiRevisionQuestion = 0x200A,
  };
  static constexpr EFI_VARSTORE_ID kConfigurationStore = 1, kInfoStore = 2, kVersionStore = 3;
  static constexpr EFI_FORM_ID kMainForm = 1;

  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnFirstRead() override;
  Result<void> OnQuestion(QuestionEvent event) override;

  void BuildDeviceQuestions(IfrOpcodeStream& forms);
  void BuildPresenceQuestions(IfrOpcodeStream& forms);
  void BuildProtocolQuestions(IfrOpcodeStream& forms);
  void BuildHiddenConditions(IfrOpcodeStream& forms);

  Result<void> ShowBanks(Tcg2ConfigurationInfo& info);
  Result<void> ShowInterface(Tcg2ConfigurationInfo& info);
  Result<void> ShowCapability();
  Result<void> ShowHid();
  void ShowPlatformSettings();

  Result<void> SetPtpInterface(uint8_t interface);
  Result<void> Submit(uint32_t operation, uint32_t parameter);
  Result<void> OnChanged(QuestionEvent event);
  void WarnOfSubmitted(QuestionEvent event);

  TpmDevice device_ = kNoTpmDevice;
  EFI_TCG2_PROTOCOL* tcg2_ = nullptr;
  EFI_TCG2_BOOT_SERVICE_CAPABILITY capability_{};
  uint32_t desired_banks_ = 0;
  uint32_t last_operation_ = 0;
  PresenceRequests requests_;
};

}  // namespace lumvo::drivers::tpm2_setup
