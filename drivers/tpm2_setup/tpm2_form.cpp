// The page's form, the texts that it fills in when it is first read and when it opens, and its callback.
#include "drivers/tpm2_setup/tpm2_form.h"

#include "base/hii/package_list.h"
#include "base/hii/popup_box.h"
#include "base/machine/hardware.h"
#include "base/print/format.h"
#include "base/services/variable.h"
#include "drivers/tpm2_setup/capability.h"
#include "pcd/client.h"
#include "uefi/industry/tpm.h"
#include "uefi/lumvo/tpm_state.h"

namespace lumvo::drivers::tpm2_setup {
namespace {

using pcd::ReadPcd;

constexpr uint8_t kQuestionFlags = EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED;
constexpr uint32_t kChangeEpsCommand = 0x124;
constexpr size_t kBankChoices = 5;

// The interface identifier of a PTP interface, and its bits.
constexpr uint64_t kInterfaceIdRegister = kTpmBase + 0x30;
constexpr uint32_t kInterfaceTypeMask = 0x0E;
constexpr uint32_t kFifoCapable = 1U << 13;
constexpr uint32_t kCrbCapable = 1U << 14;
constexpr uint32_t kInterfaceSelectorMask = 3U << 17;
constexpr uint32_t kCrbSelector = 1U << 17;
constexpr uint32_t kInterfaceLocked = 1U << 19;

constexpr uint64_t AsciiValue(std::string_view text) {
  uint64_t value = 0;
  for (size_t index = 0; index < text.size(); ++index)
    value |= uint64_t{static_cast<uint8_t>(text[index])} << (8 * index);
  return value;
}
constexpr uint64_t kVersion12 = AsciiValue("1.2"), kVersion13 = AsciiValue("1.3");
constexpr uint8_t kRevision3 = 3, kRevision4 = 4;

// The checkboxes' algorithms, in the order of TCG2's bits.
constexpr uint16_t kBankAlgorithms[kBankChoices] = {TPM_ALG_SHA1, TPM_ALG_SHA256, TPM_ALG_SHA384, TPM_ALG_SHA512,
                                                    TPM_ALG_SM3_256};

constexpr uint8_t Number(TpmInterface interface) { return static_cast<uint8_t>(interface); }

uint64_t NumberOf(const QuestionEvent& event) {
  switch (event.type) {
    case EFI_IFR_TYPE_NUM_SIZE_8: return event.value.u8;
    case EFI_IFR_TYPE_NUM_SIZE_16: return event.value.u16;
    case EFI_IFR_TYPE_NUM_SIZE_32: return event.value.u32;
    case EFI_IFR_TYPE_BOOLEAN: return event.value.b;
    default: return event.value.u64;
  }
}

Result<void> Store(EFI_HII_HANDLE list, EFI_STRING_ID id, TerminatedText text) {
  TRY(StoreHiiString(list, id, text));
  return {};
}

Result<void> StoreText(EFI_HII_HANDLE list, EFI_STRING_ID id, TextId text) {
  const String fetched = TRY(text.Fetch());
  return Store(list, id, fetched.View());
}

// The presence-request results: stored, not implemented, no area.
Result<void> StatusOfRequest(uint32_t result) {
  switch (result) {
    case kPpiStored: return {};
    case kPpiNotImplemented: return EFI_UNSUPPORTED;
    case kPpiNoArea: return EFI_OUT_OF_RESOURCES;
    default: return EFI_DEVICE_ERROR;
  }
}

}  // namespace

bool OffersVersion(const Tcg2Version& version) {
  const auto ppi_version = Load<uint64_t>(BytesOf(version.ppi_version));
  return (ppi_version == kVersion12 || ppi_version == kVersion13) &&
         (version.acpi_revision == kRevision3 || version.acpi_revision == kRevision4);
}

void Tpm2ConfigForm::Detect(TpmDevice device, EFI_TCG2_PROTOCOL* tcg2) {
  device_ = device;
  tcg2_ = tcg2;
  capability_ = {.Size = sizeof(capability_)};
  if (tcg2_ == nullptr) return;
  if (EFI_ERROR(tcg2_->GetCapability(tcg2_, &capability_))) capability_ = {};
  if (EFI_ERROR(tcg2_->GetActivePcrBanks(tcg2_, &desired_banks_))) desired_banks_ = 0;
}

void Tpm2ConfigForm::ShowPlatformSettings() {
  const PcdVersionText version = ReadPcd(kPcdTcgPhysicalPresenceInterfaceVer);
  const uint64_t version_value = Load<uint64_t>(BytesOf(version));
  if (version_value == kVersion12) Ignore(StoreText(hii_handle(), kCurrentPpiVersion, kVersion12Text));
  if (version_value == kVersion13) Ignore(StoreText(hii_handle(), kCurrentPpiVersion, kVersion13Text));
  const uint8_t revision = ReadPcd(kPcdTpm2AcpiTableRev);
  if (revision == 3) Ignore(StoreText(hii_handle(), kCurrentRev, kRev3));
  if (revision == 4) Ignore(StoreText(hii_handle(), kCurrentRev, kRev4));
}

void Tpm2ConfigForm::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(Tpm2ConfigFormsGuid, kFormSetTitle, kFormSetHelp, EFI_HII_PLATFORM_SETUP_FORMSET_GUID, [&] {
    forms.AppendVariableStore(kInfoStore, Tpm2ConfigFormsGuid, kConfigurationInfoName, sizeof(Tcg2ConfigurationInfo),
                              EFI_VARIABLE_BOOTSERVICE_ACCESS);
    forms.AppendVariableStore(kConfigurationStore, Tpm2ConfigFormsGuid, kConfigurationName, sizeof(uint8_t),
                              kStoredSetting);
    forms.AppendVariableStore(kVersionStore, Tpm2ConfigFormsGuid, kVersionName, sizeof(Tcg2Version), kStoredSetting);
    forms.AppendForm(kMainForm, kFormTitle, [&] {
      forms.AppendText(kCurrentDevicePrompt, kBlank, kCurrentDevice);
      const Question device{
          kDeviceQuestion, kAttemptDevice, kAttemptDeviceHelp, {kConfigurationStore, 0}, kQuestionFlags};
      forms.AppendOneOfOpcode(device, EFI_IFR_NUMERIC_SIZE_1, [&] {
        forms.AppendOneOfOptionOpcode(kTpm12, kTpm12Device, true);
        forms.AppendOneOfOptionOpcode(kTpm20, kTpm20Device);
      });
      forms.AppendSuppressIf(FormCondition::Differs(kDeviceQuestion, kTpm20Device), [&] {
        BuildDeviceQuestions(forms);
        BuildPresenceQuestions(forms);
        BuildProtocolQuestions(forms);
      });
      BuildHiddenConditions(forms);
    });
  });
}

void Tpm2ConfigForm::BuildDeviceQuestions(IfrOpcodeStream& forms) {
  forms.AppendText(kHidPrompt, kBlank, kHid);
  forms.AppendText(kCurrentRevPrompt, kBlank, kCurrentRev);
  const Question revision{kAcpiRevisionQuestion,
                          kAttemptRev,
                          kAttemptRevHelp,
                          {kVersionStore, offsetof(Tcg2Version, acpi_revision)},
                          kQuestionFlags};
  forms.AppendOneOfOpcode(revision, EFI_IFR_NUMERIC_SIZE_1, [&] {
    forms.AppendOneOfOptionOpcode(kRev3, kRevision3);
    forms.AppendOneOfOptionOpcode(kRev4, kRevision4, true);
  });
  forms.AppendText(kCurrentInterfacePrompt, kBlank, kCurrentInterface);
  forms.AppendText(kCapabilityPrompt, kBlank, kInterfaceCapability);
  forms.AppendSuppressIf(FormCondition::Differs(kFifoCapableQuestion, 1), [&] {
    forms.AppendSuppressIf(FormCondition::Differs(kCrbCapableQuestion, 1), [&] {
      const Question interface{kInterfaceQuestion,
                               kAttemptInterface,
                               kAttemptInterfaceHelp,
                               {kInfoStore, offsetof(Tcg2ConfigurationInfo, interface)},
                               kQuestionFlags};
      forms.AppendOneOfOpcode(interface, EFI_IFR_NUMERIC_SIZE_1, [&] {
        forms.AppendOneOfOptionOpcode(kTis, Number(TpmInterface::kTis));
        forms.AppendOneOfOptionOpcode(kPtpFifo, Number(TpmInterface::kFifo));
        forms.AppendOneOfOptionOpcode(kPtpCrb, Number(TpmInterface::kCrb), true);
      });
    });
  });
  forms.AppendText(kActiveHashPrompt, kBlank, kActiveHash);
  forms.AppendText(kSupportedHashPrompt, kBlank, kSupportedHash);
  forms.AppendText(kBiosHashPrompt, kBlank, kBiosHash);
}

void Tpm2ConfigForm::BuildPresenceQuestions(IfrOpcodeStream& forms) {
  forms.AppendSubtitleOpcode(kOperationSubtitle);
  forms.AppendText(kCurrentPpiPrompt, kBlank, kCurrentPpiVersion);
  const Question version{kPpiVersionQuestion,
                         kAttemptPpiVersion,
                         kAttemptPpiHelp,
                         {kVersionStore, offsetof(Tcg2Version, ppi_version)},
                         kQuestionFlags};
  forms.AppendOneOfOpcode(version, EFI_IFR_NUMERIC_SIZE_8, [&] {
    forms.AppendOneOfOptionOpcode(kVersion12Text, kVersion12);
    forms.AppendOneOfOptionOpcode(kVersion13Text, kVersion13, true);
  });
  const Question operation{kOperationQuestion, kOperation, kOperationHelp, {}, kQuestionFlags};
  forms.AppendOneOfOpcode(operation, EFI_IFR_NUMERIC_SIZE_1, [&] {
    forms.AppendOneOfOptionOpcode(kNoAction, tpm::kNoOperation, true);
    forms.AppendOneOfOptionOpcode(kEnableHierarchies, tpm::kEnableHierarchies);
    forms.AppendOneOfOptionOpcode(kDisableHierarchies, tpm::kDisableHierarchies);
    forms.AppendOneOfOptionOpcode(kClear, tpm::kClear);
    forms.AppendOneOfOptionOpcode(kPcrAllocate, tpm::kSetPcrBanks);
    forms.AppendSuppressIf(FormCondition::Differs(kChangeEpsQuestion, 1),
                           [&] { forms.AppendOneOfOptionOpcode(kChangeEps, tpm::kChangeEps); });
    forms.AppendOneOfOptionOpcode(kLogAllDigests, tpm::kLogAllDigests);
    forms.AppendOneOfOptionOpcode(kDisableOwner, tpm::kDisableOwnerHierarchy);
  });
  forms.AppendSuppressIf(FormCondition::Differs(kOperationQuestion, tpm::kSetPcrBanks), [&] {
    const Question parameter{kParameterQuestion, kParameter, kParameterHelp, {}, EFI_IFR_FLAG_CALLBACK};
    forms.AppendNumericQuestion(parameter, EFI_IFR_NUMERIC_SIZE_4, {0, UINT32_MAX, 0}, 0);
  });
}

void Tpm2ConfigForm::BuildProtocolQuestions(IfrOpcodeStream& forms) {
  forms.AppendSubtitleOpcode(kProtocolSubtitle);
  forms.AppendText(kEventLogPrompt, kBlank, kEventLog);
  forms.AppendText(kHashBitmapPrompt, kBlank, kHashBitmap);
  forms.AppendText(kBankCountPrompt, kBlank, kBankCount);
  forms.AppendText(kActiveBanksPrompt, kBlank, kActiveBanks);
  constexpr EFI_STRING_ID kBankPrompts[kBankChoices] = {kSha1Bank, kSha256Bank, kSha384Bank, kSha512Bank, kSm3Bank};
  constexpr EFI_QUESTION_ID kSupportQuestions[kBankChoices] = {kSha1SupportedQuestion, kSha256SupportedQuestion,
                                                               kSha384SupportedQuestion, kSha512SupportedQuestion,
                                                               kSm3SupportedQuestion};
  for (size_t bank = 0; bank < kBankChoices; ++bank) {
    forms.AppendSuppressIf(FormCondition::Differs(kSupportQuestions[bank], 1), [&] {
      const Question checkbox{
          static_cast<EFI_QUESTION_ID>(kFirstBankQuestion + bank), kBankPrompts[bank], kBankHelp, {}, kQuestionFlags};
      forms.AppendCheckboxOpcode(checkbox, (desired_banks_ & (1U << bank)) != 0);
    });
  }
}

// Numbers that nobody sees, so that the conditions above can read what the page found.
void Tpm2ConfigForm::BuildHiddenConditions(IfrOpcodeStream& forms) {
  constexpr std::pair<EFI_QUESTION_ID, size_t> kHiddenBytes[] = {
      {kSm3SupportedQuestion, 4},
      {kSha512SupportedQuestion, 3},
      {kSha384SupportedQuestion, 2},
      {kSha256SupportedQuestion, 1},
      {kSha1SupportedQuestion, 0},
      {kChangeEpsQuestion, offsetof(Tcg2ConfigurationInfo, change_eps_supported)},
      {kCrbCapableQuestion, offsetof(Tcg2ConfigurationInfo, crb_capable)},
      {kFifoCapableQuestion, offsetof(Tcg2ConfigurationInfo, fifo_capable)},
  };
  forms.AppendSuppressIf(FormCondition::Always(), [&] {
    forms.AppendGrayOutIf(FormCondition::Always(), [&] {
      for (const auto& [id, offset] : kHiddenBytes) {
        forms.AppendNumericQuestion({id, kHidden, kHidden, {kInfoStore, offset}}, EFI_IFR_NUMERIC_SIZE_1, {0, 1, 0});
      }
    });
  });
}

// What the TPM and the platform say is asked and written into the page only once someone reads it, so a boot that does
// not open setup asks nothing; the information that the page's conditions read is written then too.
Result<void> Tpm2ConfigForm::OnFirstRead() {
  const EFI_HII_HANDLE list = hii_handle();
  const TextId device_texts[] = {kNotFound, kTpm12, kTpm20};
  TRY(StoreText(list, kCurrentDevice, device_ < std::size(device_texts) ? device_texts[device_] : TextId(kUnknown)));

  Tcg2ConfigurationInfo info{};
  TRY(ShowBanks(info));
  TRY(Store(list, kBiosHash, TRY(DescribeHashBitmap(ReadPcd(kPcdTpmHashMask))).View()));
  TRY(ShowCapability());
  if (device_ == kTpm20Device) TRY(ShowInterface(info));
  ShowPlatformSettings();
  return WriteVariable(kConfigurationInfoName, Tpm2ConfigFormsGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, BytesOf(info));
}

// Without TCG2 there is nothing to ask, and the banks are unknown.
Result<void> Tpm2ConfigForm::ShowBanks(Tcg2ConfigurationInfo& info) {
  const EFI_HII_HANDLE list = hii_handle();
  bool more_data = false;
  std::array<uint8_t, kLongestCapabilityResponse> data;
  const Result<PcrBankList> banks = [&]() -> Result<PcrBankList> {
    const size_t size = TRY(QueryTpmCapability(tcg2_, TPM_CAP_PCRS, 0, more_data, data));
    return ParsePcrBanks(std::span(data).first(size));
  }();
  if (!banks) {
    TRY(StoreText(list, kActiveHash, kUnknownList));
    TRY(StoreText(list, kSupportedHash, kUnknownList));
  } else {
    TextBuilder active, supported;
    for (const PcrBank& bank : std::span(banks->banks).first(banks->count)) {
      if (bank.active) AppendTpmAlgorithmName(bank.algorithm, active);
      AppendTpmAlgorithmName(bank.algorithm, supported);
      const auto* known = std::ranges::find(kBankAlgorithms, bank.algorithm);
      if (known != std::end(kBankAlgorithms)) info.bank_supported[known - std::begin(kBankAlgorithms)] = 1;
    }
    TRY(Store(list, kActiveHash, TRY(active.Finish()).View()));
    TRY(Store(list, kSupportedHash, TRY(supported.Finish()).View()));
  }
  const Result<size_t> commands = QueryTpmCapability(tcg2_, TPM_CAP_COMMANDS, kChangeEpsCommand, more_data, data);
  if (commands) {
    info.change_eps_supported = ListsCommand(std::span(data).first(*commands), kChangeEpsCommand).value_or(false);
  }
  return {};
}

Result<void> Tpm2ConfigForm::ShowCapability() {
  const EFI_HII_HANDLE list = hii_handle();
  TextBuilder formats;
  if ((capability_.SupportedEventLogs & EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2) != 0) formats.Append(u"TCG_1_2");
  if ((capability_.SupportedEventLogs & EFI_TCG2_EVENT_LOG_FORMAT_TCG_2) != 0) {
    if (!formats.View().empty()) formats.Append(u", ");
    formats.Append(u"TCG_2");
  }
  if (capability_.SupportedEventLogs >= 4) {
    if (!formats.View().empty()) formats.Append(u", ");
    formats.Append(u"UNKNOWN");
  }
  TRY(Store(list, kEventLog, TRY(formats.Finish()).View()));
  TRY(Store(list, kHashBitmap, TRY(DescribeHashBitmap(capability_.HashAlgorithmBitmap)).View()));
  TRY(Store(list, kBankCount, FixedText<10>(u"%d", capability_.NumberOfPCRBanks)));
  return Store(list, kActiveBanks, TRY(DescribeHashBitmap(capability_.ActivePcrBanks)).View());
}

Result<void> Tpm2ConfigForm::ShowInterface(Tcg2ConfigurationInfo& info) {
  const EFI_HII_HANDLE list = hii_handle();
  const uint8_t type = ReadPcd(kPcdTpmInterface);
  info.interface = type;
  if (type == Number(TpmInterface::kTis)) {
    TRY(StoreText(list, kCurrentInterface, kTis));
    return StoreText(list, kInterfaceCapability, kTis);
  }
  if (type != Number(TpmInterface::kFifo) && type != Number(TpmInterface::kCrb)) {
    TRY(StoreText(list, kCurrentInterface, kUnknown));
    return StoreText(list, kInterfaceCapability, kUnknown);
  }
  TRY(StoreText(list, kCurrentInterface, type == Number(TpmInterface::kFifo) ? kPtpFifo : kPtpCrb));
  const auto identifier = static_cast<uint32_t>(hardware::ReadMapped(kInterfaceIdRegister, sizeof(uint32_t)));
  if ((identifier & kInterfaceTypeMask) == 0) {
    info.fifo_capable = (identifier & kFifoCapable) != 0;
    info.crb_capable = (identifier & kCrbCapable) != 0;
  }
  TextBuilder capable;
  if (info.fifo_capable != 0) capable.AppendResult(TextId(kPtpFifo).Fetch());
  if (info.crb_capable != 0) {
    if (!capable.View().empty()) capable.Append(u", ");
    capable.AppendResult(TextId(kPtpCrb).Fetch());
  }
  return Store(list, kInterfaceCapability, TRY(capable.Finish()).View());
}

// Either query failing leaves "Unknown".
Result<void> Tpm2ConfigForm::ShowHid() {
  const Result<uint32_t> manufacturer = ReadTpmManufacturerId(tcg2_);
  const auto version = ReadTpmFirmwareVersion(tcg2_);
  if (!manufacturer || !version) return StoreText(hii_handle(), kHid, kUnknown);
  return Store(hii_handle(), kHid, TRY(FormatHid(*manufacturer, version->first)).View());
}

// Only an unlocked PTP interface that can take the choice takes it; the browser then goes on as usual.
Result<void> Tpm2ConfigForm::SetPtpInterface(uint8_t interface) {
  const uint8_t type = ReadPcd(kPcdTpmInterface);
  if (type == Number(TpmInterface::kFifo) || type == Number(TpmInterface::kCrb)) {
    auto identifier = static_cast<uint32_t>(hardware::ReadMapped(kInterfaceIdRegister, sizeof(uint32_t)));
    if ((identifier & kInterfaceLocked) == 0) {
      identifier &= ~kInterfaceSelectorMask;
      if (interface == Number(TpmInterface::kFifo) && (identifier & kFifoCapable) != 0) {
        hardware::WriteMapped(kInterfaceIdRegister, sizeof(uint32_t), identifier);
        return EFI_UNSUPPORTED;
      }
      if (interface == Number(TpmInterface::kCrb) && (identifier & kCrbCapable) != 0) {
        hardware::WriteMapped(kInterfaceIdRegister, sizeof(uint32_t), identifier | kCrbSelector);
        return EFI_UNSUPPORTED;
      }
    }
  }
  const String error = TRY(TextId(kInterfaceError).Fetch());
  ShowPopupBox({error.View()});
  return EFI_DEVICE_ERROR;
}

Result<void> Tpm2ConfigForm::Submit(uint32_t operation, uint32_t parameter) {
  return StatusOfRequest(requests_.SubmitPpiRequest(operation, parameter));
}

Result<void> Tpm2ConfigForm::OnChanged(QuestionEvent event) {
  const auto value = static_cast<uint32_t>(NumberOf(event));
  switch (event.question) {
    case kDeviceQuestion: return {};
    case kOperationQuestion: {
      const uint32_t result = requests_.SubmitPpiRequest(value, 0);
      if (result == kPpiStored) last_operation_ = value;
      return StatusOfRequest(result);
    }
    case kParameterQuestion: return Submit(last_operation_, value);
    default: break;
  }
  if (event.question < kFirstBankQuestion || event.question > kLastBankQuestion) return EFI_UNSUPPORTED;
  const uint32_t bit = 1U << (event.question - kFirstBankQuestion);
  desired_banks_ = value != 0 ? desired_banks_ | bit : desired_banks_ & ~bit;
  return Submit(tpm::kSetPcrBanks, desired_banks_);
}

// The settings are the platform's only as the configuration database reads them at the next boot.
void Tpm2ConfigForm::WarnOfSubmitted(QuestionEvent event) {
  const auto warn = [](TextId first, TextId second) {
    const Result<String> line1 = first.Fetch(), line2 = second.Fetch();
    if (line1 && line2) ShowPopupBox({line1->View(), line2->View()});
  };
  if (event.question == kPpiVersionQuestion) {
    const PcdVersionText platform = ReadPcd(kPcdTcgPhysicalPresenceInterfaceVer);
    if (event.value.u64 != Load<uint64_t>(BytesOf(platform))) warn(kPpiWarning, kPpiWarningDetail);
  } else if (event.value.u8 != ReadPcd(kPcdTpm2AcpiTableRev)) {
    warn(kRevWarning, kRevWarningDetail);
  }
}

Result<void> Tpm2ConfigForm::OnQuestion(QuestionEvent event) {
  switch (event.action) {
    case EFI_BROWSER_ACTION_FORM_OPEN:
      if (event.question == kDeviceQuestion) TRY(ShowHid());
      return {};
    case EFI_BROWSER_ACTION_CHANGING:
      if (event.question != kInterfaceQuestion) return EFI_UNSUPPORTED;
      return SetPtpInterface(event.value.u8);
    case EFI_BROWSER_ACTION_CHANGED: return OnChanged(event);
    case EFI_BROWSER_ACTION_SUBMITTED:
      if (event.question != kPpiVersionQuestion && event.question != kAcpiRevisionQuestion) return EFI_UNSUPPORTED;
      WarnOfSubmitted(event);
      return {};
    default: return EFI_UNSUPPORTED;
  }
}

}  // namespace lumvo::drivers::tpm2_setup
