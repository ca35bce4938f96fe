// The common data types of the UEFI standard. Its integers are spelled as C++ spells them (UINTN is size_t), and its
// calling convention is the target's own, so nothing here carries an attribute.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uefi/status.h"

using BOOLEAN = uint8_t;
using CHAR16 = char16_t;
using EFI_LBA = uint64_t;
using EFI_TPL = size_t;
using EFI_PHYSICAL_ADDRESS = uint64_t;
using EFI_VIRTUAL_ADDRESS = uint64_t;

// Opaque, and distinct so that one cannot be passed for the other.
using EFI_HANDLE = struct EFI_OPAQUE_HANDLE*;
using EFI_EVENT = struct EFI_OPAQUE_EVENT*;

struct EFI_GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend constexpr bool operator==(const EFI_GUID& first, const EFI_GUID& second) {
    struct Halves {
      uint64_t low, high;
    };
    const auto a = __builtin_bit_cast(Halves, first);
    const auto b = __builtin_bit_cast(Halves, second);
    return a.low == b.low && a.high == b.high;
  }
};
static_assert(sizeof(EFI_GUID) == 16);

// "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"_guid; a malformed text does not compile.
consteval EFI_GUID operator""_guid(const char* text, size_t length) {
  if (length != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') __builtin_trap();
  const auto field = [&text](int digits) {
    uint32_t value = 0;
    if (*text == '-') ++text;
    for (; digits > 0; --digits, ++text) {
      const bool decimal = *text >= '0' && *text <= '9';
      if (!decimal && (*text < 'A' || *text > 'F')) __builtin_trap();
      value = value * 16 + static_cast<uint32_t>(decimal ? *text - '0' : *text - 'A' + 10);
    }
    return value;
  };
  EFI_GUID guid{field(8), static_cast<uint16_t>(field(4)), static_cast<uint16_t>(field(4)), {}};
  for (uint8_t& byte : guid.Data4) byte = static_cast<uint8_t>(field(2));
  return guid;
}

// "RDSK"_signature: up to eight characters as the little-endian number that they are in memory.
consteval uint64_t operator""_signature(const char* text, size_t length) {
  if (length > sizeof(uint64_t)) __builtin_trap();
  uint64_t value = 0;
  while (length > 0) value = value << 8 | static_cast<uint8_t>(text[--length]);
  return value;
}

struct EFI_TIME {
  uint16_t Year;
  uint8_t Month;
  uint8_t Day;
  uint8_t Hour;
  uint8_t Minute;
  uint8_t Second;
  uint8_t Pad1;
  uint32_t Nanosecond;
  int16_t TimeZone;
  uint8_t Daylight;
  uint8_t Pad2;
};
static_assert(sizeof(EFI_TIME) == 16);

inline constexpr int16_t EFI_UNSPECIFIED_TIMEZONE = 0x07FF;
inline constexpr uint8_t EFI_TIME_ADJUST_DAYLIGHT = 0x01;
inline constexpr uint8_t EFI_TIME_IN_DAYLIGHT = 0x02;

struct EFI_IPv4_ADDRESS {
  uint8_t Addr[4];
};

struct EFI_IPv6_ADDRESS {
  uint8_t Addr[16];
};

struct EFI_MAC_ADDRESS {
  uint8_t Addr[32];
};

struct LIST_ENTRY {
  LIST_ENTRY* ForwardLink;
  LIST_ENTRY* BackLink;
};

struct EFI_TABLE_HEADER {
  uint64_t Signature;
  uint32_t Revision;
  uint32_t HeaderSize;
  uint32_t CRC32;
  uint32_t Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

inline constexpr size_t EFI_PAGE_SIZE = 4096;
