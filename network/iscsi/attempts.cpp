// The attempts in their variables and in memory, the cards they belong to, and the initiator name.
#include "network/iscsi/attempts.h"

#include "base/print/text_builder.h"
#include "base/services/variable.h"

namespace lumvo::network::iscsi {
namespace {

bool IsValidAttemptIndex(uint8_t index) { return index >= 1 && index <= kMaxAttempts; }

// Every text of a stored record must end inside its field, so that no reader runs past it.
bool HasTerminatedTexts(const IscsiAttemptRecord& record) {
  const auto terminated = [](const auto& field) { return FieldText(field).size() < sizeof(field); };
  return terminated(record.attempt_name) && terminated(record.mac_text) && terminated(record.target_name) &&
         terminated(record.target_url) && terminated(record.chap_name) && terminated(record.chap_secret) &&
         terminated(record.reverse_chap_name) && terminated(record.reverse_chap_secret);
}

bool ReadsIpv6(const IscsiAttemptRecord& attempt) {
  return attempt.ip_mode == kIpModeIpv6 ||
         (attempt.ip_mode == kIpModeAutomatic && attempt.auto_configured_mode == kAutoConfiguredIpv6);
}

bool ReadsIpv4(const IscsiAttemptRecord& attempt) {
  return attempt.ip_mode == kIpModeIpv4 ||
         (attempt.ip_mode == kIpModeAutomatic && attempt.auto_configured_mode == kAutoConfiguredIpv4);
}

void RemoveFromOrder(Buffer& order, uint8_t attempt_index) {
  order.EraseIf([&](uint8_t entry) { return entry == attempt_index; });
}

}  // namespace

Result<void> NormalizeIscsiName(std::span<char> name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '.';
    if (!allowed) return EFI_PROTOCOL_ERROR;
  }
  if (name.size() < 4 || std::string_view(name.data(), 4) != "iqn.") return EFI_PROTOCOL_ERROR;
  return {};
}

void FormatIscsiMacText(char (&text)[sizeof(IscsiAttemptRecord::mac_text)], Bytes mac, uint16_t vlan_id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  static constexpr char kLowerDigits[] = "0123456789abcdef";
  MemoryZero(MutableBytesOf(text));
  size_t length = 0;
  const auto put = [&](char c) {
    if (length + 1 < sizeof(text)) text[length++] = c;
  };
  for (size_t i = 0; i < mac.size(); ++i) {
    if (i != 0) put(':');
    put(kDigits[mac[i] >> 4]);
    put(kDigits[mac[i] & 0xF]);
  }
  if (vlan_id != 0) {
    put('\\');
    for (int shift = 12; shift >= 0; shift -= 4) put(kLowerDigits[(vlan_id >> shift) & 0xF]);
  }
}

IscsiAttemptRecord DefaultAttempt(uint8_t attempt_index) {
  IscsiAttemptRecord record{};
  record.target_port = kDefaultTargetPort;
  record.connect_timeout = kDefaultConnectTimeout;
  record.connect_retry_count = 0;
  record.authentication_type = kAuthenticationChap;
  record.chap_type = kChapOneWay;
  record.attempt_index = attempt_index;
  // "Attempt 8" is the longest name, and fits.
  const char name[] = {'A', 't', 't', 'e', 'm', 'p', 't', ' ', static_cast<char>('0' + attempt_index % 10)};
  Ignore(SetFieldText(record.attempt_name, std::string_view(name, sizeof(name))));
  return record;
}

Result<String> AttemptVariableName(uint8_t attempt_index) { return FormatText(u"Attempt %d", attempt_index); }

Result<Buffer> ReadAttemptOrder(TerminatedText name) {
  Result<Buffer> order = ReadVariableToPool(name, kAttemptOrderVendor);
  if (order.Status() == EFI_NOT_FOUND) return Buffer();
  return order;
}

Result<void> WriteAttemptOrder(TerminatedText name, Bytes order) {
  return WriteVariable(name, kAttemptOrderVendor, kAttemptVariableAttributes, order);
}

Result<IscsiAttemptRecord> ReadAttempt(uint8_t attempt_index) {
  if (!IsValidAttemptIndex(attempt_index)) return EFI_INVALID_PARAMETER;
  const String name = TRY(AttemptVariableName(attempt_index));
  const Buffer stored = TRY(ReadVariableToPool(name, kIscsiConfigVendor));
  if (stored.size() != sizeof(IscsiAttemptRecord)) return DefaultAttempt(attempt_index);
  IscsiAttemptRecord record;
  MemoryMove(MutableBytesOf(record), stored.View());
  if (record.attempt_index != attempt_index || !HasTerminatedTexts(record)) return DefaultAttempt(attempt_index);
  // The record keeps the ids of its page's strings as the boot that saved it had them; in this boot they name no
  // string, or another one, which setting the attempt's help would fail on or overwrite.
  record.title_string_id = 0;
  record.help_string_id = 0;
  return record;
}

Result<void> WriteAttempt(const IscsiAttemptRecord& attempt) {
  if (!IsValidAttemptIndex(attempt.attempt_index)) return EFI_INVALID_PARAMETER;
  const String name = TRY(AttemptVariableName(attempt.attempt_index));
  return WriteVariable(name, kIscsiConfigVendor, kAttemptVariableAttributes, BytesOf(attempt));
}

Result<void> CreateDefaultAttempts() {
  const Buffer stored = TRY(ReadAttemptOrder(kInitialAttemptOrderVariable));
  // Only the sound entries count; the order is written back as 1, 2 ... of those that exist.
  std::array<bool, kMaxAttempts + 1> present{};
  for (const uint8_t entry : stored) {
    if (IsValidAttemptIndex(entry)) present[entry] = true;
  }
  for (uint8_t index = 1; index <= kMaxAttempts; ++index) {
    if (present[index]) continue;
    // A sound record that the order lost is the user's still.
    const Result<IscsiAttemptRecord> kept = ReadAttempt(index);
    if (kept.Status() == EFI_NOT_FOUND) {
      TRY(WriteAttempt(DefaultAttempt(index)));
    } else {
      TRY(kept);
    }
    present[index] = true;
    Buffer order;
    for (uint8_t n = 1; n <= kMaxAttempts; ++n) {
      if (present[n]) TRY(order.Append(n));
    }
    TRY(WriteAttemptOrder(kInitialAttemptOrderVariable, order.View()));
  }
  return {};
}

AttemptNeeds NeedsOfAttempts(std::span<const IscsiAttemptRecord> attempts, std::string_view mac_text, bool ipv6) {
  AttemptNeeds needs;
  for (const IscsiAttemptRecord& attempt : attempts) {
    if (!attempt.active || attempt.enabled == kAttemptDisabled || FieldText(attempt.mac_text) != mac_text) continue;
    const bool fits = attempt.ip_mode == kIpModeAutomatic || attempt.ip_mode == (ipv6 ? kIpModeIpv6 : kIpModeIpv4);
    if (fits &&
        (attempt.initiator_info_from_dhcp || attempt.target_info_from_dhcp || attempt.ip_mode == kIpModeAutomatic)) {
      needs.dhcp = true;
    }
    if (attempt.dns_mode || attempt.target_info_from_dhcp) needs.dns = true;
  }
  return needs;
}

AttemptNeeds NeedsOfStoredAttempts(std::string_view mac_text, bool ipv6) {
  const Result<Buffer> order = ReadAttemptOrder(kAttemptOrderVariable);
  if (!order) return {};
  AttemptNeeds needs;
  for (const uint8_t index : order->View()) {
    if (!IsValidAttemptIndex(index)) continue;
    const Result<IscsiAttemptRecord> stored = ReadAttempt(index);
    if (!stored) continue;
    const AttemptNeeds one = NeedsOfAttempts(std::span(&*stored, 1), mac_text, ipv6);
    needs.dhcp |= one.dhcp;
    needs.dns |= one.dns;
  }
  return needs;
}

Result<AsciiString> ReadInitiatorName() {
  const Buffer stored = TRY(ReadVariableToPool(kInitiatorNameVariable, kIscsiConfigVendor));
  if (stored.empty() || stored.size() > kInitiatorNameSize || stored.back() != 0) return EFI_PROTOCOL_ERROR;
  return AsciiString::FromBytes(stored.View());
}

Result<IscsiNicRecord*> IscsiDriverState::NoteNic(const MacAddress& mac, uint16_t vlan_id, uint32_t bus,
                                                  uint32_t device, uint32_t function) {
  for (Box<IscsiNicRecord>& nic : nics_) {
    if (nic->vlan_id == vlan_id && BytesEqual(nic->mac.View(), mac.View())) {
      current_nic_index = nic->nic_index;
      return nic.Get();
    }
  }
  if (highest_nic_index == UINT8_MAX) return EFI_OUT_OF_RESOURCES;
  Box<IscsiNicRecord> nic = TRY(MakeBox<IscsiNicRecord>(IscsiNicRecord{.mac = mac,
                                                                       .vlan_id = vlan_id,
                                                                       .nic_index = uint8_t(highest_nic_index + 1),
                                                                       .bus = bus,
                                                                       .device = device,
                                                                       .function = function,
                                                                       .ipv6_available = false}));
  IscsiNicRecord* record = nic.Get();
  TRY(nics_.Append(std::move(nic)));
  highest_nic_index = record->nic_index;
  current_nic_index = record->nic_index;
  ++nic_count;
  return record;
}

IscsiNicRecord* IscsiDriverState::LookUpNicRecord(uint8_t nic_index) {
  Box<IscsiNicRecord>* nic = nics_.FindIf([&](const Box<IscsiNicRecord>& n) { return n->nic_index == nic_index; });
  return nic != nullptr ? nic->Get() : nullptr;
}

IscsiAttemptRecord* IscsiDriverState::FindAttemptByIndex(uint8_t attempt_index) {
  Box<IscsiAttemptRecord>* attempt =
      attempts_.FindIf([&](const Box<IscsiAttemptRecord>& a) { return a->attempt_index == attempt_index; });
  return attempt != nullptr ? attempt->Get() : nullptr;
}

IscsiAttemptRecord* IscsiDriverState::FindOtherAttemptOnNic(uint8_t enabled, const IscsiAttemptRecord& attempt) {
  for (Box<IscsiAttemptRecord>& other : attempts_) {
    if (other.Get() != &attempt && other->nic_index == attempt.nic_index && other->enabled == enabled) {
      return other.Get();
    }
  }
  return nullptr;
}

Result<void> IscsiDriverState::ReadInitiatorNameIntoState() {
  const AsciiString name = TRY(ReadInitiatorName());
  initiator_name = {};
  MemoryMove(MutableBytesOf(initiator_name), BytesAt(name.data(), name.size()));
  initiator_name_length = name.size();
  return {};
}

void IscsiDriverState::CountIn(const IscsiAttemptRecord& attempt) {
  ++attempt_count;
  if (attempt.enabled == kAttemptEnabledForMpio) {
    ++mpio_count;
    mpio_enabled = true;
    if (attempt.authentication_type == kAuthenticationKerberos) ++kerberos_count;
  } else if (attempt.enabled == kAttemptEnabled) {
    ++single_path_count;
  }
}

// Checks before it changes anything, so that an attempt is counted out whole or not at all.
Result<void> IscsiDriverState::CountOut(const IscsiAttemptRecord& attempt) {
  if (attempt.enabled == kAttemptEnabledForMpio && mpio_count == 0) return EFI_ABORTED;
  if (attempt.enabled == kAttemptEnabled && single_path_count == 0) return EFI_ABORTED;
  if (attempt_count != 0) --attempt_count;
  if (attempt.enabled == kAttemptEnabledForMpio) {
    if (--mpio_count == 0) mpio_enabled = false;
  } else if (attempt.enabled == kAttemptEnabled) {
    --single_path_count;
  }
  return {};
}

Result<void> IscsiDriverState::AddNewAttempt(const IscsiAttemptRecord& attempt) {
  Buffer order = TRY(ReadAttemptOrder(kAttemptOrderVariable));
  Box<IscsiAttemptRecord> copy = TRY(MakeBox<IscsiAttemptRecord>(attempt));
  TRY(attempts_.Reserve(attempts_.size() + 1));
  TRY(order.Append(attempt.attempt_index));
  TRY(WriteAttemptOrder(kAttemptOrderVariable, order));
  CountIn(*copy);
  Ignore(attempts_.Append(std::move(copy)));  // Room was made above.
  return {};
}

Result<void> IscsiDriverState::FollowModeChange(const IscsiAttemptRecord& attempt, uint8_t new_mode) {
  const uint8_t old_mode = attempt.enabled;
  if (old_mode == new_mode) return {};
  if (old_mode == kAttemptEnabledForMpio && mpio_count == 0) return EFI_ABORTED;
  if (old_mode == kAttemptEnabled && single_path_count == 0) return EFI_ABORTED;
  if (old_mode == kAttemptEnabledForMpio) --mpio_count;
  if (old_mode == kAttemptEnabled) --single_path_count;
  if (new_mode == kAttemptEnabledForMpio) ++mpio_count;
  if (new_mode == kAttemptEnabled) ++single_path_count;
  mpio_enabled = mpio_count != 0;
  return {};
}

Result<void> IscsiDriverState::LoadAttempt(uint8_t attempt_index, const IscsiNicRecord& nic, bool ipv6) {
  Result<IscsiAttemptRecord> stored = ReadAttempt(attempt_index);
  if (stored.Status() == EFI_NOT_FOUND) return {};
  Box<IscsiAttemptRecord> attempt = TRY(MakeBox<IscsiAttemptRecord>(TRY(stored)));
  char nic_text[sizeof(IscsiAttemptRecord::mac_text)];
  FormatIscsiMacText(nic_text, nic.mac.View(), nic.vlan_id);
  if (!attempt->active || FieldText(attempt->mac_text) != FieldText(nic_text)) return {};

  attempt->nic_index = nic.nic_index;
  attempt->dhcp_succeeded = 0;
  attempt->path_established = 0;
  attempt->valid_path_for_boot_table = mpio_enabled;
  if (attempt->ip_mode == kIpModeAutomatic) {
    attempt->initiator_info_from_dhcp = 1;
    attempt->target_info_from_dhcp = 1;
    attempt->auto_configure_succeeded = 0;
    attempt->auto_configured_mode = ipv6 ? kAutoConfiguredIpv6 : kAutoConfiguredIpv4;
  }
  if (attempt->enabled != kAttemptDisabled && attempt->initiator_info_from_dhcp &&
      (ipv6 ? ReadsIpv6(*attempt) : ReadsIpv4(*attempt)) && hooks_ != nullptr) {
    attempt->dhcp_succeeded = hooks_->Discover(*attempt, ipv6);
  }
  Ignore(WriteAttempt(*attempt));
  if (hooks_ != nullptr && EFI_ERROR(hooks_->Show(*attempt, nic).Status())) return EFI_OUT_OF_RESOURCES;
  TRY(attempts_.Reserve(attempts_.size() + 1));
  CountIn(*attempt);
  Ignore(attempts_.Append(std::move(attempt)));  // Room was made above.
  return {};
}

void IscsiDriverState::RefreshLoadedAttempt(IscsiAttemptRecord& attempt, bool ipv6) {
  if (attempt.enabled == kAttemptDisabled) return;
  const uint8_t running_mode = ipv6 ? kAutoConfiguredIpv6 : kAutoConfiguredIpv4;
  if (attempt.ip_mode != kIpModeAutomatic || attempt.auto_configure_succeeded) {
    if (!attempt.initiator_info_from_dhcp || attempt.path_established || attempt.nic_index != current_nic_index) {
      return;
    }
    if (attempt.ip_mode != (ipv6 ? kIpModeIpv6 : kIpModeIpv4)) return;
    if (hooks_ != nullptr) attempt.dhcp_succeeded = hooks_->Discover(attempt, ipv6);
  } else {
    if (attempt.auto_configured_mode == running_mode) return;
    attempt.auto_configured_mode = running_mode;
    attempt.initiator_info_from_dhcp = 1;
    attempt.target_info_from_dhcp = 1;
    if (hooks_ != nullptr) attempt.dhcp_succeeded = hooks_->Discover(attempt, ipv6);
  }
  Ignore(WriteAttempt(attempt));
}

// The list takes the order's sequence; attempts that it does not name go last, as they were.
void IscsiDriverState::FollowOrder(Bytes order) {
  size_t placed = 0;
  for (const uint8_t index : order) {
    for (size_t i = placed; i < attempts_.size(); ++i) {
      if (attempts_[i]->attempt_index == index) {
        std::rotate(attempts_.begin() + placed, attempts_.begin() + i, attempts_.begin() + i + 1);
        ++placed;
        break;
      }
    }
  }
}

Result<void> IscsiDriverState::RefreshNicAttempts(bool ipv6) {
  const Buffer order = TRY(ReadAttemptOrder(kAttemptOrderVariable));
  if (order.empty()) return EFI_NOT_FOUND;
  TRY(ReadInitiatorNameIntoState());
  const IscsiNicRecord* nic = CurrentNic();
  if (nic == nullptr) return EFI_NOT_FOUND;

  std::array<bool, kMaxAttempts + 1> seen{};
  for (const uint8_t index : order) {
    if (!IsValidAttemptIndex(index) || std::exchange(seen[index], true)) continue;
    if (IscsiAttemptRecord* loaded = FindAttemptByIndex(index)) {
      RefreshLoadedAttempt(*loaded, ipv6);
    } else {
      TRY(LoadAttempt(index, *nic, ipv6));
    }
  }

  FollowOrder(order.View());
  if (hooks_ != nullptr) hooks_->RefreshMainFormAttempts();

  if (mpio_enabled) return {};
  if (single_path_count == 0) return EFI_NOT_FOUND;
  valid_single_path_count = single_path_count;
  return {};
}

Result<void> IscsiDriverState::DeleteSelectedAttempts(std::span<const uint8_t> checked, uint8_t* current_attempt) {
  Buffer order = TRY(ReadAttemptOrder(kAttemptOrderVariable));
  if (order.empty()) return EFI_NOT_FOUND;
  size_t position = 0;
  for (size_t i = 0; i < attempts_.size(); ++position) {
    if (position >= checked.size() || checked[position] == 0) {
      ++i;
      continue;
    }
    const uint8_t index = attempts_[i]->attempt_index;
    TRY(CountOut(*attempts_[i]));
    attempts_.Erase(i);
    Ignore(WriteAttempt(DefaultAttempt(index)));
    RemoveFromOrder(order, index);
    if (current_attempt != nullptr && *current_attempt == index) *current_attempt = 0;
  }
  TRY(WriteAttemptOrder(kAttemptOrderVariable, order.View()));
  if (hooks_ != nullptr) hooks_->RefreshMainFormAttempts();
  return {};
}

Result<void> IscsiDriverState::ApplyAttemptOrder(std::span<const uint8_t> order) {
  Buffer old_order = TRY(ReadAttemptOrder(kAttemptOrderVariable));
  if (old_order.empty()) return EFI_NOT_FOUND;
  Buffer new_order;
  TRY(new_order.Reserve(old_order.size() + order.size()));
  for (const uint8_t index : order) {
    if (index == 0) continue;
    if (FindAttemptByIndex(index) == nullptr) return EFI_NOT_FOUND;
    if (new_order.Contains(index)) return EFI_INVALID_PARAMETER;
    Ignore(new_order.Append(index));
  }
  for (const uint8_t index : old_order) {
    if (index != 0 && !new_order.Contains(index)) Ignore(new_order.Append(index));
  }
  TRY(WriteAttemptOrder(kAttemptOrderVariable, new_order.View()));

  FollowOrder(new_order.View());
  if (hooks_ != nullptr) hooks_->RefreshMainFormAttempts();
  return {};
}

Result<void> IscsiDriverState::ForgetIscsiNic(Bytes mac, uint16_t vlan_id) {
  Box<IscsiNicRecord>* found = nics_.FindIf(
      [&](const Box<IscsiNicRecord>& nic) { return nic->vlan_id == vlan_id && BytesEqual(nic->mac.View(), mac); });
  if (found == nullptr) return EFI_NOT_FOUND;
  const uint8_t nic_index = (*found)->nic_index;
  current_nic_index = nic_index;
  nics_.Erase(static_cast<size_t>(found - nics_.begin()));
  if (nic_count != 0) --nic_count;

  const auto decrement = [](uint8_t& counter) {
    if (counter != 0) --counter;
  };
  attempts_.EraseIf([&](const Box<IscsiAttemptRecord>& attempt) {
    if (attempt->nic_index != nic_index) return false;
    decrement(attempt_count);
    if (attempt->enabled == kAttemptEnabledForMpio) {
      decrement(mpio_count);
      if (attempt->authentication_type == kAuthenticationKerberos) decrement(kerberos_count);
    } else if (attempt->enabled == kAttemptEnabled) {
      decrement(single_path_count);
      decrement(valid_single_path_count);
    }
    return true;
  });
  if (mpio_count == 0) mpio_enabled = false;
  if (hooks_ != nullptr) hooks_->RefreshMainFormAttempts();
  return {};
}

constexpr EFI_ISCSI_INITIATOR_NAME_PROTOCOL kInitiatorNameProtocol{
    .Get = Method<&IscsiInitiatorName::ReadIscsiInitiatorName>,
    .Set = Method<&IscsiInitiatorName::WriteIscsiInitiatorName>,
};

IscsiInitiatorName::IscsiInitiatorName() : Implements(kInitiatorNameProtocol) {}

Result<void> IscsiInitiatorName::ReadIscsiInitiatorName(size_t* buffer_size, void* buffer) {
  if (buffer_size == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
  return RuntimeServices().GetVariable(kInitiatorNameVariable.CString(), &kIscsiConfigVendor, nullptr, buffer_size,
                                       buffer);
}

Result<void> IscsiInitiatorName::WriteIscsiInitiatorName(size_t* buffer_size, void* buffer) {
  if (buffer_size == nullptr || buffer == nullptr || *buffer_size == 0) return EFI_INVALID_PARAMETER;
  if (*buffer_size > kInitiatorNameSize) {
    *buffer_size = kInitiatorNameSize;
    return EFI_INVALID_PARAMETER;
  }
  // The name is stored with its terminator, which must be where the size puts it.
  const std::span<char> name(static_cast<char*>(buffer), *buffer_size);
  if (name.back() != '\0') return EFI_INVALID_PARAMETER;
  TRY(NormalizeIscsiName(name.first(name.size() - 1)));
  return WriteVariable(kInitiatorNameVariable, kIscsiConfigVendor, kAttemptVariableAttributes,
                       BytesAt(buffer, *buffer_size));
}

}  // namespace lumvo::network::iscsi
