// Reading, changing and storing a controller's list of VLANs.
#include "firmware_core/network/managed_network/vlan_list.h"

#include "base/memory/byte_reader.h"
#include "base/services/variable.h"
#include "uefi/protocol/vlan_config.h"

namespace lumvo::firmware_core::network::managed_network {
namespace {

constexpr unsigned kPriorityShift = 13;
constexpr uint16_t kDropEligibleBit = 1U << 12, kIdMask = 0x0FFF;

constexpr EFI_GUID kVendor = EFI_VLAN_CONFIG_PROTOCOL::kGuid;

}  // namespace

Result<VlanList> VlanList::Parse(Bytes stored) {
  if (stored.size() % sizeof(uint16_t) != 0) return EFI_VOLUME_CORRUPTED;
  VlanList list;
  TRY(list.settings_.Reserve(stored.size() / sizeof(uint16_t)));
  ByteReader reader(stored, EFI_VOLUME_CORRUPTED);
  while (!reader.AtEnd()) {
    const auto word = TRY(reader.Read<uint16_t>());
    const VlanSetting setting{.id = static_cast<uint16_t>(word & kIdMask),
                              .priority = static_cast<uint8_t>(word >> kPriorityShift)};
    if ((word & kDropEligibleBit) != 0 || !Accepts(setting.id, setting.priority) || list.Find(setting.id) != nullptr)
      return EFI_VOLUME_CORRUPTED;
    TRY(list.settings_.Append(setting));
  }
  return list;
}

Result<Buffer> VlanList::Encode() const {
  BufferBuilder stored;
  for (const VlanSetting& setting : settings_)
    stored.Write(static_cast<uint16_t>(setting.priority << kPriorityShift | setting.id));
  return stored.Finish();
}

Result<VlanList> VlanList::Load(TerminatedText name) {
  const Result<Buffer> stored = ReadVariableToPool(name, kVendor);
  if (!stored) {
    if (stored.error() == EFI_NOT_FOUND) return VlanList();
    return stored.error();
  }
  return Parse(stored->View());
}

Result<void> VlanList::Save(TerminatedText name) const {
  const Buffer stored = TRY(Encode());
  if (stored.empty()) {
    const Result<void> deleted = DeleteVariable(name, kVendor);
    return deleted || deleted.error() == EFI_NOT_FOUND ? Result<void>() : deleted;
  }
  return WriteVariable(name, kVendor, kAttributes, stored.View());
}

Result<VlanList> VlanList::With(VlanSetting setting) const {
  VlanList changed;
  changed.settings_ = TRY(Vector<VlanSetting>::CopyOf(settings_.View()));
  if (VlanSetting* existing =
          changed.settings_.FindIf([&](const VlanSetting& each) { return each.id == setting.id; })) {
    *existing = setting;
  } else {
    TRY(changed.settings_.Append(setting));
  }
  return changed;
}

Result<VlanList> VlanList::Without(uint16_t id) const {
  VlanList changed;
  TRY(changed.settings_.Reserve(settings_.size()));
  for (const VlanSetting& setting : settings_) {
    if (setting.id != id) TRY(changed.settings_.Append(setting));
  }
  return changed;
}

}  // namespace lumvo::firmware_core::network::managed_network
