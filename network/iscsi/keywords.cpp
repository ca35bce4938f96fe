// The keyword area of the iSCSI form's store, and keyword configurations applied field by field.
#include "network/iscsi/keywords.h"

#include <algorithm>
#include <cstring>

#include "base/hii/config_string.h"
#include "base/memory/pool.h"
#include "network/iscsi/forms.texts.h"

namespace lumvo::network::iscsi {
namespace {

constexpr Text kListMarker = u"attempt:";
// The marker, the index's digit and its separator.
constexpr size_t kListEntryLength = 10;
// The first three bytes of an ISID from a MAC address are those of the OUI, with its top two bits as its type.
constexpr uint8_t kIsidTypeBits = 0xC0;
constexpr uint8_t kIsidBytesFromMac = 6;
constexpr size_t kLongestFieldText = kFormTargetAddressLength;

template <size_t size>
Text FieldOf(const CHAR16 (&field)[size]) {
  return BoundedText(field, size);
}

// Appends to a fixed UCS-2 text, keeping its last character for the terminator.
class ListWriter {
 public:
  explicit ListWriter(std::span<CHAR16> text) : text_(text) {
    MemoryZero(MutableBytesAt(text_.data(), text_.size_bytes()));
  }
  void Put(CHAR16 c) {
    if (length_ + 1 < text_.size()) text_[length_++] = c;
  }
  void Put(AsciiText text) {
    for (char c : text) Put(static_cast<uint8_t>(c));
  }
  bool Empty() const { return length_ == 0; }

 private:
  std::span<CHAR16> text_;
  size_t length_ = 0;
};

bool HasAttempt(const IscsiDriverState& state, uint8_t attempt_index) {
  for (const auto& attempt : state.Attempts()) {
    if (attempt->attempt_index == attempt_index) return true;
  }
  return false;
}

void FillAttempt(const IscsiAttemptRecord& attempt, ISCSI_CONFIG_IFR_NVDATA& data) {
  const size_t slot = attempt.attempt_index - 1;
  ISCSI_KEYWORD_TEXTS& texts = data.KeywordTexts[slot];
  CopyToWideField(FieldText(attempt.attempt_name), data.KeywordAttemptName[slot]);
  data.KeywordEnabled[slot] = attempt.enabled;
  data.KeywordIpMode[slot] = attempt.ip_mode;
  data.KeywordInitiatorInfoFromDhcp[slot] = attempt.initiator_info_from_dhcp;
  data.KeywordTargetInfoFromDhcp[slot] = attempt.target_info_from_dhcp;
  data.KeywordConnectRetryCount[slot] = attempt.connect_retry_count;
  data.KeywordConnectTimeout[slot] = attempt.connect_timeout;
  data.KeywordTargetPort[slot] = attempt.target_port;

  const bool target_set = std::any_of(std::begin(attempt.target_address), std::end(attempt.target_address),
                                      [](uint8_t byte) { return byte != 0; });
  if (attempt.ip_mode == kIpModeIpv4) {
    FormatIscsiIpv4Text(std::span(attempt.local_address).first<4>(), texts.InitiatorAddress);
    FormatIscsiIpv4Text(attempt.subnet_mask, texts.SubnetMask);
    FormatIscsiIpv4Text(std::span(attempt.gateway).first<4>(), texts.Gateway);
    if (target_set) FormatIscsiIpText(attempt.target_address, false, texts.TargetAddress);
  } else if (attempt.ip_mode == kIpModeIpv6) {
    FormatIscsiIpText(attempt.target_address, true, texts.TargetAddress);
  }
  CopyToWideField(FieldText(attempt.target_name), texts.TargetName);
  if (attempt.dns_mode != 0) CopyToWideField(FieldText(attempt.target_url), texts.TargetAddress);
  FormatLunText(attempt.boot_lun, texts.Lun);
  FormatIsidText(attempt.isid, texts.Isid);

  data.KeywordAuthenticationType[slot] = attempt.authentication_type;
  if (attempt.authentication_type == kAuthenticationChap) {
    data.KeywordChapType[slot] = attempt.chap_type;
    CopyToWideField(FieldText(attempt.chap_name), texts.ChapName);
    CopyToWideField(FieldText(attempt.reverse_chap_name), texts.ReverseChapName);
  }
}

}  // namespace

void IsidFromMac(const IscsiNicRecord& nic, uint8_t (&isid)[6]) {
  std::memcpy(isid, nic.mac.address.Addr, kIsidBytesFromMac);
  isid[0] &= static_cast<uint8_t>(~kIsidTypeBits);
}

namespace {

Result<void> AddAttempts(IscsiDriverState& state, const ISCSI_CONFIG_IFR_NVDATA& data, FormHooks& hooks) {
  const auto list = ParseAttemptIndexList(true, state, FieldOf(data.AddAttemptsText));
  if (!list) {
    hooks.PopUp(kInvalidAddList);
    return EFI_INVALID_PARAMETER;
  }
  const IscsiNicRecord* nic = state.CurrentNic();
  if (nic == nullptr) return EFI_NOT_FOUND;
  // All are checked before any is added.
  Vector<IscsiAttemptRecord> added;
  for (uint8_t index : *list) {
    const auto stored = ReadAttempt(index);
    if (!stored || stored->active) return EFI_INVALID_PARAMETER;
    TRY(added.Append(*stored));
  }
  for (IscsiAttemptRecord& attempt : added) {
    attempt.active = 1;
    attempt.nic_index = nic->nic_index;
    FormatIscsiMacText(attempt.mac_text, nic->mac.View(), nic->vlan_id);
    IsidFromMac(*nic, attempt.isid);
    attempt.enabled = kAttemptDisabled;
    attempt.ip_mode = kIpModeIpv4;
    TRY(hooks.Show(attempt, *nic));
    TRY(state.AddNewAttempt(attempt));
    TRY(WriteAttempt(attempt));
  }
  hooks.RefreshMainFormAttempts();
  return {};
}

Result<void> DeleteAttempts(IscsiDriverState& state, const ISCSI_CONFIG_IFR_NVDATA& data, FormHooks& hooks) {
  const auto list = ParseAttemptIndexList(false, state, FieldOf(data.DeleteAttemptsText));
  if (!list) {
    hooks.PopUp(kInvalidDeleteList);
    return EFI_INVALID_PARAMETER;
  }
  uint8_t checked[kFormAttemptSlots]{};
  const auto attempts = state.Attempts();
  for (size_t position = 0; position < attempts.size() && position < kFormAttemptSlots; ++position) {
    for (uint8_t index : *list) {
      if (attempts[position]->attempt_index == index) checked[position] = 1;
    }
  }
  TRY(state.DeleteSelectedAttempts(checked));
  hooks.RefreshMainFormAttempts();
  return {};
}

Result<void> OrderAttempts(IscsiDriverState& state, const ISCSI_CONFIG_IFR_NVDATA& data, FormHooks& hooks) {
  const auto list = ParseAttemptIndexList(false, state, FieldOf(data.NewAttemptOrderText));
  if (!list) {
    hooks.PopUp(kInvalidOrderList);
    return EFI_INVALID_PARAMETER;
  }
  TRY(state.ApplyAttemptOrder(list->View()));
  hooks.RefreshMainFormAttempts();
  return {};
}

Result<void> ChooseNic(IscsiDriverState& state, const ISCSI_CONFIG_IFR_NVDATA& data) {
  char wanted[sizeof(IscsiAttemptRecord::mac_text)];
  if (!NarrowIntoField(wanted, FieldOf(data.MacAddressText))) return EFI_NOT_FOUND;
  for (uint8_t index = 1; index != 0 && index <= state.highest_nic_index; ++index) {
    const IscsiNicRecord* nic = state.LookUpNicRecord(index);
    if (nic == nullptr) continue;
    char text[sizeof(IscsiAttemptRecord::mac_text)];
    FormatIscsiMacText(text, nic->mac.View(), nic->vlan_id);
    if (FieldText(text) == FieldText(wanted)) {
      state.current_nic_index = index;
      return {};
    }
  }
  return EFI_NOT_FOUND;
}

FieldValue ValueAt(const ISCSI_CONFIG_IFR_NVDATA& data, const AttemptFieldSpec& spec, uint8_t attempt_index,
                   std::span<CHAR16, kLongestFieldText> text) {
  const Bytes store = BytesOf(data);
  const size_t offset = spec.KeywordOffset(attempt_index);
  if (!spec.IsText()) {
    const uint32_t number = spec.width == 1 ? store[offset] : Load<uint16_t>(store, offset);
    return {.number = number, .text = {}};
  }
  const size_t length = spec.width / sizeof(CHAR16);
  MemoryMove(MutableBytesAt(text.data(), spec.width), store.subspan(offset, spec.width));
  return {.number = 0, .text = BoundedText(text.data(), length)};
}

Result<void> ApplyAttemptKeyword(IscsiDriverState& state, const ISCSI_CONFIG_IFR_NVDATA& data, size_t offset,
                                 FormHooks& hooks) {
  const auto at = FindAttemptFieldAt(offset);
  if (!at) return EFI_INVALID_PARAMETER;
  IscsiAttemptRecord* live = state.FindAttemptByIndex(at->attempt_index);
  if (live == nullptr) return EFI_INVALID_PARAMETER;

  CHAR16 text[kLongestFieldText];
  const FieldValue value = ValueAt(data, *at->spec, at->attempt_index, text);
  IscsiAttemptRecord edited = *live;
  const FieldOutcome outcome = ApplyAttemptField(edited, at->spec->field, value);
  MemoryZero(MutableBytesOf(text));  // It may have held a secret.
  if (outcome.Refused()) {
    if (outcome.message) hooks.PopUp(*outcome.message);
    MemoryZero(MutableBytesOf(edited));
    return outcome.status;
  }
  if (!outcome.stored) return {};
  if (at->spec->field == AttemptField::kMode) {
    if (const IscsiAttemptRecord* other = state.FindOtherAttemptOnNic(edited.enabled, *live); other != nullptr) {
      hooks.PopUp(kSameNicKeywordWarning, FieldText(live->attempt_name), FieldText(other->attempt_name));
    }
    TRY(state.FollowModeChange(*live, edited.enabled));
  }
  *live = edited;
  MemoryZero(MutableBytesOf(edited));
  TRY(WriteAttempt(*live));
  hooks.RefreshMainFormAttempts();
  return {};
}

}  // namespace

Result<Vector<uint8_t>> ParseAttemptIndexList(bool add, IscsiDriverState& state, Text text) {
  if (text.empty()) return EFI_INVALID_PARAMETER;
  Vector<uint8_t> indexes;
  for (size_t at = text.find(kListMarker); at != Text::npos; at = text.find(kListMarker, at + kListEntryLength)) {
    const size_t digit_at = at + kListMarker.size();
    if (digit_at >= text.size() || text[digit_at] < u'1' || text[digit_at] > u'0' + kMaxAttempts) {
      return EFI_INVALID_PARAMETER;
    }
    const auto index = static_cast<uint8_t>(text[digit_at] - u'0');
    if (HasAttempt(state, index) == add) return EFI_INVALID_PARAMETER;
    if (indexes.size() == kMaxAttempts || std::find(indexes.begin(), indexes.end(), index) != indexes.end()) {
      return EFI_INVALID_PARAMETER;
    }
    TRY(indexes.Append(index));
  }
  if (indexes.size() == 0) return EFI_INVALID_PARAMETER;
  return indexes;
}

void FillAttemptKeywordArrays(IscsiDriverState& state, ISCSI_CONFIG_IFR_NVDATA& data) {
  ListWriter names(data.DisplayAttemptList);
  for (const auto& attempt : state.Attempts()) {
    if (attempt->attempt_index == 0 || attempt->attempt_index > kFormAttemptSlots) continue;
    FillAttempt(*attempt, data);
    // "Attempt 1" is listed as "Attempt:1".
    const AsciiText name = FieldText(attempt->attempt_name);
    for (size_t i = 0; i < name.size(); ++i) names.Put(i + 2 == name.size() ? u':' : static_cast<uint8_t>(name[i]));
    names.Put(u' ');
  }
  ListWriter macs(data.MacAddressText);
  for (uint8_t index = 1; index != 0 && index <= state.highest_nic_index; ++index) {
    const IscsiNicRecord* nic = state.LookUpNicRecord(index);
    if (nic == nullptr) continue;
    char text[sizeof(IscsiAttemptRecord::mac_text)];
    FormatIscsiMacText(text, nic->mac.View(), nic->vlan_id);
    if (!macs.Empty()) macs.Put(u'/');
    macs.Put(FieldText(text));
  }
}

Result<void> ApplyKeywordField(IscsiDriverState& state, ISCSI_CONFIG_IFR_NVDATA& data, size_t offset,
                               FormHooks& hooks) {
  if (const Text name = FieldOf(data.InitiatorName); !name.empty()) {
    char narrowed[kInitiatorNameSize];
    size_t size = name.size() + 1;
    IscsiInitiatorName writer;
    if (!NarrowIntoField(narrowed, name) || !writer.WriteIscsiInitiatorName(&size, narrowed)) {
      hooks.PopUp(kInvalidIscsiName);
      return EFI_INVALID_PARAMETER;
    }
    hooks.RefreshMainFormAttempts();
    return {};
  }
  if (offset < offsetof(ISCSI_CONFIG_IFR_NVDATA, MacAddressText)) return {};
  if (!ReadInitiatorName()) {
    hooks.PopUp(kNoInitiatorName);
    return EFI_INVALID_PARAMETER;
  }
  switch (offset) {
    case offsetof(ISCSI_CONFIG_IFR_NVDATA, AddAttemptsText):
      return FieldOf(data.AddAttemptsText).empty() ? Result<void>() : AddAttempts(state, data, hooks);
    case offsetof(ISCSI_CONFIG_IFR_NVDATA, DeleteAttemptsText):
      return FieldOf(data.DeleteAttemptsText).empty() ? Result<void>() : DeleteAttempts(state, data, hooks);
    case offsetof(ISCSI_CONFIG_IFR_NVDATA, NewAttemptOrderText):
      return FieldOf(data.NewAttemptOrderText).empty() ? Result<void>() : OrderAttempts(state, data, hooks);
    case offsetof(ISCSI_CONFIG_IFR_NVDATA, MacAddressText):
      return FieldOf(data.MacAddressText).empty() ? Result<void>() : ChooseNic(state, data);
    case offsetof(ISCSI_CONFIG_IFR_NVDATA, DisplayAttemptList): return EFI_INVALID_PARAMETER;
    default: return ApplyAttemptKeyword(state, data, offset, hooks);
  }
}

Result<void> RouteKeywordConfiguration(IscsiDriverState& state, Text elements, FormHooks& hooks) {
  Box<ISCSI_CONFIG_IFR_NVDATA> data = TRY(MakeBox<ISCSI_CONFIG_IFR_NVDATA>());
  const auto offset = ReadConfigFieldNumber(elements, u"OFFSET");
  Text rest = elements;
  TRY(ApplyToBlock(rest, MutableBytesOf(*data)));
  const Result<void> applied = offset ? ApplyKeywordField(state, *data, static_cast<size_t>(*offset), hooks)
                                      : Result<void>(EFI_INVALID_PARAMETER);
  MemoryZero(MutableBytesOf(*data));
  return applied;
}

}  // namespace lumvo::network::iscsi
