// The one table of node kinds, from which nodes are both printed and parsed.
#pragma once

#include "firmware_core/devices/path_services/fields.h"

namespace lumvo::firmware_core::devices::path_services {

// What tells a kind from the others of its type and subtype: a GUID or a number at an offset.
struct Mark {
  Bytes Value() const { return BytesOf(value).first(size); }

  uint8_t offset = 0;
  uint8_t size = 0;
  EFI_GUID value{};
  bool shortcut = false;  // The caller may ask for the general form instead.
};

struct NodeShape {
  static constexpr int16_t kAny = -1;

  int16_t type;
  int16_t sub_type;
  uint8_t fixed_size;
};

struct NodeKind {
  std::span<const Field> Fields() const { return {fields, std::ranges::find(fields, nullptr, &Field::codec)}; }

  const char* name;
  NodeShape shape;
  Field fields[7];
  Mark mark{};
};

// The special kinds come before the general ones, and the last fits every node. File paths have no row: their text is
// the name itself.
std::span<const NodeKind> NodeKinds();

}  // namespace lumvo::firmware_core::devices::path_services
