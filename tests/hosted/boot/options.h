// Stored load options as tests write and read them.
#pragma once

#include "base/services/variable.h"
#include "boot/load_option.h"
#include "boot/option_store.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

using boot::LoadOptionKind;
using boot::LoadOptionRecord;

// PciRoot(0x0)/Pci(slot,0x0), and further nodes behind it.
inline DevicePath SlotPath(uint8_t slot, Bytes further_nodes = {}) {
  DevicePathBuilder builder;
  // The fields left out are zero, which gives the root bridge UID 0 and the PCI node function 0.
  builder.AppendNode(ACPI_HID_DEVICE_PATH{.HID = EISA_PNP_ID(0x0A03)}).AppendNode(PCI_DEVICE_PATH{.Device = slot});
  // The further nodes must be a whole path with its end node, as AsBytes gives it. Empty bytes
  // hold not even an end node, so they are not parsed.
  if (!further_nodes.empty()) builder.Append(Must(DevicePathView::Parse(further_nodes)));
  return Must(builder.Finish());
}

inline DevicePath FilePath(std::u16string_view name) {
  // A view need not end in a zero, but the copy does, and the node must include it: "\\a.efi" has
  // six characters, so seven are taken, or 14 bytes.
  const std::u16string terminated(name);
  return Must(
      DevicePathBuilder()
          .AppendNode(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, {BytesOf(std::span(terminated.c_str(), name.size() + 1))})
          .Finish());
}

// The number is wider than 16 bits so that tests can pass the unassigned number and values out of
// range, which the writer has to refuse. Tests that need another kind or other attributes change
// the record afterwards.
inline LoadOptionRecord BootRecord(size_t number, std::u16string_view description, DevicePathView path,
                                   Bytes optional_data = {}) {
  return Must(
      boot::InitLoadOptionRecord(number, LoadOptionKind::kBoot, LOAD_OPTION_ACTIVE, description, path, optional_data));
}

// The bytes are stored without any check of their form, which is how malformed options get into
// the store.
inline void WriteGlobal(TerminatedText name, Bytes data) {
  ASSERT_OK(WriteVariable(name, EFI_GLOBAL_VARIABLE, kPersistentVariable, data));
}

// Any failed read gives no value, not just an absent variable.
inline std::optional<Blob> ReadGlobal(TerminatedText name) {
  const auto data = ReadVariableToPool(name, EFI_GLOBAL_VARIABLE);
  if (!data) return std::nullopt;
  return ToVector(*data);
}

inline void WriteBootOrder(std::vector<uint16_t> order) { WriteGlobal(u"BootOrder", BytesOf(std::span(order))); }

inline std::vector<uint16_t> BootOrder() {
  const auto order = Must(boot::ReadOptionOrder(LoadOptionKind::kBoot));
  return {order.begin(), order.end()};
}

// Tells only that the variable exists; it may be malformed, or missing from the order.
inline bool IsStored(uint16_t number) {
  return ReadGlobal(boot::NameOfLoadOption(LoadOptionKind::kBoot, number)).has_value();
}

inline std::vector<std::string> Descriptions(std::span<const LoadOptionRecord> options) {
  std::vector<std::string> descriptions;
  for (const LoadOptionRecord& option : options) descriptions.push_back(Utf8(option.description));
  return descriptions;
}

}  // namespace lumvo::tests
