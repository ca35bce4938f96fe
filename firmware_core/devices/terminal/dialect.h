// The ways in which terminals differ.
#pragma once

#include <optional>

#include "base/device_path/device_path.h"

namespace lumvo::firmware_core::devices::terminal {

enum class Dialect : uint8_t { kPcAnsi, kVt100, kVt100Plus, kUtf8 };

// Every type beyond the standard's four speaks UTF-8.
constexpr Dialect DialectOf(const EFI_GUID& type) {
  if (type == EFI_PC_ANSI_GUID) return Dialect::kPcAnsi;
  if (type == EFI_VT_100_GUID) return Dialect::kVt100;
  return type == EFI_VT_100_PLUS_GUID ? Dialect::kVt100Plus : Dialect::kUtf8;
}

// The terminal type that a node names.
inline std::optional<EFI_GUID> TypeOf(DevicePathNode node) {
  const auto* vendor = node.As<MESSAGING_VENDOR_DEVICE_PATH>();
  if (vendor == nullptr || !std::ranges::contains(kTerminalTypeGuids, EFI_GUID(vendor->Guid))) return std::nullopt;
  return vendor->Guid;
}

}  // namespace lumvo::firmware_core::devices::terminal
