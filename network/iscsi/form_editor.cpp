// The attempt being edited on the iSCSI setup pages: made, opened, changed question by question and saved.
#include "network/iscsi/form_editor.h"

#include "network/iscsi/forms.texts.h"

namespace lumvo::network::iscsi {
namespace {

template <size_t size>
Text FieldOf(const CHAR16 (&field)[size]) {
  return BoundedText(field, size);
}

template <size_t size>
void Clear(CHAR16 (&field)[size]) {
  MemoryZero(MutableBytesOf(field));
}

// The text questions of the attempt page, and the field of the store that each edits.
struct TextQuestion {
  EFI_QUESTION_ID question;
  AttemptField field;
  Text (*text)(const ISCSI_CONFIG_IFR_NVDATA&);
};

constexpr TextQuestion kTextQuestions[] = {
    {kInitiatorAddressQuestion, AttemptField::kInitiatorAddress, [](const auto& d) { return FieldOf(d.LocalIp); }},
    {kSubnetMaskQuestion, AttemptField::kSubnetMask, [](const auto& d) { return FieldOf(d.SubnetMask); }},
    {kGatewayQuestion, AttemptField::kGateway, [](const auto& d) { return FieldOf(d.Gateway); }},
    {kTargetAddressQuestion, AttemptField::kTargetAddress, [](const auto& d) { return FieldOf(d.TargetIp); }},
    {kChapNameQuestion, AttemptField::kChapName, [](const auto& d) { return FieldOf(d.ChapName); }},
    {kChapSecretQuestion, AttemptField::kChapSecret, [](const auto& d) { return FieldOf(d.ChapSecret); }},
    {kReverseChapNameQuestion, AttemptField::kReverseChapName,
     [](const auto& d) { return FieldOf(d.ReverseChapName); }},
    {kReverseChapSecretQuestion, AttemptField::kReverseChapSecret,
     [](const auto& d) { return FieldOf(d.ReverseChapSecret); }},
    {kTargetNameQuestion, AttemptField::kTargetName, [](const auto& d) { return FieldOf(d.TargetName); }},
    {kBootLunQuestion, AttemptField::kLun, [](const auto& d) { return FieldOf(d.BootLun); }},
    {kIsidQuestion, AttemptField::kIsid, [](const auto& d) { return FieldOf(d.IsId); }},
};

// The choices of the page that call nothing when they change, as the copy's checks must see them.
void TakeChoices(const ISCSI_CONFIG_IFR_NVDATA& data, IscsiAttemptRecord& attempt) {
  attempt.enabled = data.Enabled;
  attempt.ip_mode = data.IpMode;
  attempt.initiator_info_from_dhcp = data.InitiatorInfoFromDhcp;
  attempt.target_info_from_dhcp = data.TargetInfoFromDhcp;
  attempt.authentication_type = data.AuthenticationType;
  if (attempt.authentication_type == kAuthenticationChap) attempt.chap_type = data.ChapType;
}

bool IsInMemory(IscsiDriverState& state, uint8_t attempt_index) {
  return state.FindAttemptByIndex(attempt_index) != nullptr;
}

}  // namespace

void IscsiFormEditor::Forget() {
  if (editing_) MemoryZero(MutableBytesOf(*editing_));
  editing_.reset();
  is_new_ = false;
}

Result<void> IscsiFormEditor::Refused(const FieldOutcome& outcome) {
  if (outcome.message) hooks_.PopUp(*outcome.message);
  return outcome.status;
}

Result<void> IscsiFormEditor::NewAttempt(uint8_t nic_index, ISCSI_CONFIG_IFR_NVDATA& data) {
  const IscsiNicRecord* nic = state_.LookUpNicRecord(nic_index);
  if (nic == nullptr) return EFI_NOT_FOUND;
  const Buffer order = TRY(ReadAttemptOrder(kInitialAttemptOrderVariable));
  for (uint8_t index : order) {
    if (IsInMemory(state_, index)) continue;
    auto stored = ReadAttempt(index);
    if (!stored || stored->active) continue;
    IscsiAttemptRecord attempt = *stored;
    FormatIscsiMacText(attempt.mac_text, nic->mac.View(), nic->vlan_id);
    attempt.nic_index = nic->nic_index;
    attempt.active = 1;
    IsidFromMac(*nic, attempt.isid);
    TRY(hooks_.Show(attempt, *nic));
    Forget();
    editing_ = attempt;
    is_new_ = true;
    ShowAttemptInForm(attempt, data);
    return {};
  }
  hooks_.PopUp(kNoMoreAttempts);
  return EFI_UNSUPPORTED;
}

Result<void> IscsiFormEditor::OpenAttempt(uint8_t attempt_index, ISCSI_CONFIG_IFR_NVDATA& data) {
  const IscsiAttemptRecord* attempt = state_.FindAttemptByIndex(attempt_index);
  if (attempt == nullptr) return EFI_NOT_FOUND;
  Forget();
  editing_ = *attempt;
  ShowAttemptInForm(*attempt, data);
  return {};
}

Result<void> IscsiFormEditor::Change(EFI_QUESTION_ID question, ISCSI_CONFIG_IFR_NVDATA& data) {
  if (question == kInitiatorNameQuestion) {
    char name[kInitiatorNameSize];
    size_t size = FieldOf(data.InitiatorName).size() + 1;
    IscsiInitiatorName writer;
    if (!NarrowIntoField(name, FieldOf(data.InitiatorName)) || !writer.WriteIscsiInitiatorName(&size, name)) {
      hooks_.PopUp(kInvalidIscsiName);
      return EFI_INVALID_PARAMETER;
    }
    return {};
  }
  if (!editing_) return EFI_INVALID_PARAMETER;
  IscsiAttemptRecord& attempt = *editing_;
  switch (question) {
    case kDhcpQuestion:
      if (data.InitiatorInfoFromDhcp == 0) data.TargetInfoFromDhcp = 0;
      TakeChoices(data, attempt);
      return {};
    case kIpModeQuestion: {
      const IscsiNicRecord* nic = state_.LookUpNicRecord(attempt.nic_index);
      if (data.IpMode == kIpModeIpv6 && (nic == nullptr || !nic->ipv6_available)) {
        data.IpMode = kIpModeIpv4;
        hooks_.PopUp(kNoIpv6);
      }
      if (data.IpMode < kIpModeAutomatic) {
        Clear(data.LocalIp);
        Clear(data.SubnetMask);
        Clear(data.Gateway);
        Clear(data.TargetIp);
        attempt.auto_configured_mode = 0;
        MemoryZero(MutableBytesOf(attempt.local_address));
        MemoryZero(MutableBytesOf(attempt.subnet_mask));
        MemoryZero(MutableBytesOf(attempt.gateway));
        MemoryZero(MutableBytesOf(attempt.target_address));
      }
      TakeChoices(data, attempt);
      return {};
    }
    case kAuthenticationQuestion:
      if (data.AuthenticationType == kAuthenticationChap) data.ChapType = kChapOneWay;
      TakeChoices(data, attempt);
      return {};
    default: break;
  }
  for (const TextQuestion& text : kTextQuestions) {
    if (text.question != question) continue;
    IscsiAttemptRecord edited = attempt;
    TakeChoices(data, edited);
    const FieldOutcome outcome = ApplyAttemptField(edited, text.field, {.number = 0, .text = text.text(data)});
    if (outcome.Refused()) {
      MemoryZero(MutableBytesOf(edited));
      // The page words the LUN's refusal more briefly than the keywords do.
      if (text.field == AttemptField::kLun) return Refused({.status = outcome.status, .message = kInvalidLun});
      return Refused(outcome);
    }
    attempt = edited;
    MemoryZero(MutableBytesOf(edited));
    if (text.field == AttemptField::kIsid) FormatIsidText(attempt.isid, data.IsId);
    return {};
  }
  return {};
}

Result<void> IscsiFormEditor::Save(const ISCSI_CONFIG_IFR_NVDATA& data) {
  if (!editing_) return EFI_INVALID_PARAMETER;
  IscsiAttemptRecord attempt = *editing_;
  const uint8_t new_mode = data.Enabled;
  if (new_mode > kAttemptEnabledForMpio || data.IpMode > kIpModeAutomatic) return EFI_INVALID_PARAMETER;
  if (data.ConnectRetryCount > SpecOf(AttemptField::kRetryCount).maximum) {
    return Refused({.status = EFI_INVALID_PARAMETER, .message = kRetryRange});
  }
  attempt.connect_retry_count = data.ConnectRetryCount;
  attempt.connect_timeout = data.ConnectTimeout;
  attempt.ip_mode = data.IpMode;
  if (attempt.ip_mode < kIpModeAutomatic) {
    attempt.initiator_info_from_dhcp = data.InitiatorInfoFromDhcp;
    attempt.target_port = data.TargetPort == 0 ? kDefaultTargetPort : data.TargetPort;
    attempt.target_info_from_dhcp = data.InitiatorInfoFromDhcp != 0 ? data.TargetInfoFromDhcp : 0;
  }
  attempt.authentication_type = data.AuthenticationType;
  if (attempt.authentication_type == kAuthenticationChap) attempt.chap_type = data.ChapType;

  attempt.enabled = new_mode;
  if (const FieldOutcome checked = CheckAttemptForSave(attempt); checked.Refused()) return Refused(checked);
  if (new_mode != kAttemptDisabled) {
    if (const IscsiAttemptRecord* other = state_.FindOtherAttemptOnNic(new_mode, attempt); other != nullptr) {
      hooks_.PopUp(kSameNicWarning, FieldText(attempt.attempt_name), FieldText(other->attempt_name));
    }
  }
  const IscsiNicRecord* nic = state_.LookUpNicRecord(attempt.nic_index);
  if (nic == nullptr) return EFI_NOT_FOUND;
  TRY(hooks_.Show(attempt, *nic));

  if (is_new_) {
    TRY(state_.AddNewAttempt(attempt));
    is_new_ = false;
    hooks_.RefreshMainFormAttempts();
  } else {
    IscsiAttemptRecord* live = state_.FindAttemptByIndex(attempt.attempt_index);
    if (live == nullptr) return EFI_NOT_FOUND;
    TRY(state_.FollowModeChange(*live, new_mode));
    *live = attempt;
  }
  *editing_ = attempt;
  MemoryZero(MutableBytesOf(attempt));
  return WriteAttempt(*editing_);
}

void IscsiFormEditor::FillStore(ISCSI_CONFIG_IFR_NVDATA& data) const {
  MemoryZero(MutableBytesOf(data));
  if (editing_) ShowAttemptInForm(*editing_, data);
  FillAttemptKeywordArrays(state_, data);
  if (const auto name = ReadInitiatorName()) CopyToWideField(name->View(), data.InitiatorName);
}

void IscsiFormEditor::ShowAttemptInForm(const IscsiAttemptRecord& attempt, ISCSI_CONFIG_IFR_NVDATA& data) {
  const size_t begin = offsetof(ISCSI_CONFIG_IFR_NVDATA, AttemptName);
  const size_t end = offsetof(ISCSI_CONFIG_IFR_NVDATA, Unused);
  MemoryZero(MutableBytesOf(data).subspan(begin, end - begin));
  Clear(data.IsId);

  CopyToWideField(FieldText(attempt.attempt_name), data.AttemptName);
  data.Enabled = attempt.enabled;
  data.IpMode = attempt.ip_mode;
  data.InitiatorInfoFromDhcp = attempt.initiator_info_from_dhcp;
  data.TargetInfoFromDhcp = attempt.target_info_from_dhcp;
  data.TargetPort = attempt.target_port;
  data.ConnectRetryCount = attempt.connect_retry_count;
  data.ConnectTimeout = attempt.connect_timeout;
  FormatIscsiIpv4Text(std::span(attempt.local_address).first<4>(), data.LocalIp);
  FormatIscsiIpv4Text(attempt.subnet_mask, data.SubnetMask);
  FormatIscsiIpv4Text(std::span(attempt.gateway).first<4>(), data.Gateway);
  if (attempt.dns_mode != 0) {
    CopyToWideField(FieldText(attempt.target_url), data.TargetIp);
  } else if (attempt.ip_mode == kIpModeIpv4 || attempt.ip_mode == kIpModeIpv6) {
    FormatIscsiIpText(attempt.target_address, attempt.ip_mode == kIpModeIpv6, data.TargetIp);
  }
  CopyToWideField(FieldText(attempt.target_name), data.TargetName);
  FormatLunText(attempt.boot_lun, data.BootLun);
  FormatIsidText(attempt.isid, data.IsId);
  data.AuthenticationType = attempt.authentication_type;
  if (attempt.authentication_type == kAuthenticationChap) {
    data.ChapType = attempt.chap_type;
    CopyToWideField(FieldText(attempt.chap_name), data.ChapName);
    CopyToWideField(FieldText(attempt.reverse_chap_name), data.ReverseChapName);
  }
}

}  // namespace lumvo::network::iscsi
