// The VLANs of one network controller: ids and priorities, kept in a non-volatile variable named by the controller's
// MAC address. A change is a new list that replaces the old only once it is stored, and the variable is one record,
// so a power cut leaves the old list or the new; a stored list is taken whole or not at all.
#pragma once

#include "base/containers/buffer.h"
#include "base/text/string.h"
#include "uefi/runtime_services.h"

namespace lumvo::firmware_core::network::managed_network {

struct VlanSetting {
  uint16_t id = 0;
  uint8_t priority = 0;
};

class VlanList {
 public:
  static constexpr uint16_t kHighestId = 4094;
  static constexpr uint8_t kHighestPriority = 7;
  static constexpr uint32_t kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

  // An id of 0 would tag only a priority, and its frames stay the controller's own.
  static bool Accepts(uint16_t id, uint8_t priority) {
    return id != 0 && id <= kHighestId && priority <= kHighestPriority;
  }

  // The stored form: a 16-bit tag control word for each VLAN, priority in the top three bits and the id in the low
  // twelve. An odd size, a settings word that Accepts refuses, a drop-eligible bit or an id given twice is
  // EFI_VOLUME_CORRUPTED.
  static Result<VlanList> Parse(Bytes stored);
  Result<Buffer> Encode() const;

  // The list in the variable of that name; empty when there is none. A list that Parse refuses is left where it lies,
  // for the next change to replace.
  static Result<VlanList> Load(TerminatedText name);
  // An empty list deletes the variable.
  Result<void> Save(TerminatedText name) const;

  // Copies with the VLAN added or updated in its place, and without it.
  Result<VlanList> With(VlanSetting setting) const;
  Result<VlanList> Without(uint16_t id) const;

  const VlanSetting* Find(uint16_t id) const {
    return settings_.FindIf([&](const VlanSetting& setting) { return setting.id == id; });
  }
  std::span<const VlanSetting> View() const { return settings_.View(); }

 private:
  Vector<VlanSetting> settings_;
};

}  // namespace lumvo::firmware_core::network::managed_network
