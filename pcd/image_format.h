// The layout of a database image, as the build writes it and both phases read it. Offsets count from its first byte.
#pragma once

#include "uefi/types.h"

namespace lumvo::pcd {

struct PcdDatabaseImage {
  uint8_t reserved1[20];
  uint32_t length;  // Of the header and the tables. SKU patches follow in a stored image, the zeroed tail in memory.
  uint64_t system_sku;
  uint32_t reserved2;
  uint32_t zeroed_tail_length;
  uint32_t token_words;
  uint32_t extended_map;
  uint32_t guid_table;
  uint32_t string_table;
  uint32_t size_table;
  uint32_t sku_list;    // A 64-bit count, then as many ids.
  uint32_t name_table;  // 0: there are no names.
  uint16_t token_count;
  uint16_t extended_count;  // The extended tokens are the last of the image's tokens.
  uint16_t guid_count;
  uint8_t reserved3[6];
};
static_assert(sizeof(PcdDatabaseImage) == 80);

enum class Storage : uint32_t {
  kPlain = 0x00000000,                      // The value is at the offset.
  kString = 0x10000000,                     // There stands its place in the string table.
  kVpd = 0x40000000,                        // There stands its distance from the VPD base.
  kVariable = 0x80000000,                   // There stands a VariableBackingRecord.
  kVariableWithStringDefault = 0x90000000,  // The same, with the default reached as for kString.
};

struct PcdTokenWord {
  static constexpr uint32_t kOffsetMask = 0x20EFFFFF;
  static constexpr uint32_t kBoolean = 0x00100000;
  static constexpr uint32_t kStorageMask = 0xD0000000;
  static constexpr unsigned kDatumSizeShift = 24;
  static constexpr uint32_t kDatumSizeMask = 0xF;

  uint32_t bits;

  constexpr uint32_t Offset() const { return bits & kOffsetMask; }
  constexpr size_t DatumSize() const { return bits >> kDatumSizeShift & kDatumSizeMask; }
  constexpr bool IsBuffer() const { return DatumSize() == 0; }
  constexpr bool IsBoolean() const { return (bits & kBoolean) != 0; }
  constexpr Storage Kind() const { return static_cast<Storage>(bits & kStorageMask); }
  constexpr bool Has(Storage flag) const { return (bits & static_cast<uint32_t>(flag)) != 0; }
};

struct ExTokenMapEntry {
  uint32_t extended_number;
  uint16_t token;
  uint16_t guid_index;
};
static_assert(sizeof(ExTokenMapEntry) == 8);

// One for each buffer token, in token order.
struct BufferSizes {
  uint16_t maximum;
  uint16_t current;
};

// One for each token: places in the string table.
struct TokenNames {
  uint32_t space;
  uint32_t token;
};

struct VariableBackingRecord {
  static constexpr uint8_t kReadOnly = 0x01;

  uint32_t name;  // In the string table.
  uint32_t default_value;
  uint16_t guid_index;
  uint16_t value_offset;  // In the variable.
  uint32_t attributes;    // 0: those that the variable has.
  uint8_t properties;
  uint8_t reserved[3];
};
static_assert(sizeof(VariableBackingRecord) == 20);

inline constexpr size_t kSkuPatchAlignment = 8;

// SkuPatchEntry words follow.
struct [[gnu::packed]] SkuPatchRecord {
  uint64_t sku;
  uint64_t compare_marker;  // The record applies only when this is 0.
  uint32_t length;          // With this header.
};
static_assert(sizeof(SkuPatchRecord) == 20);

struct SkuPatchEntry {
  uint32_t offset : 24;
  uint32_t value : 8;
};
static_assert(sizeof(SkuPatchEntry) == 4);

}  // namespace lumvo::pcd
