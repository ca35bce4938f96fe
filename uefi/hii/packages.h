// The packages in which a driver hands its texts and forms to the HII database. Every record here is unaligned.
#pragma once

#include "uefi/types.h"

using EFI_HII_HANDLE = struct EFI_OPAQUE_HII_HANDLE*;
using EFI_STRING_ID = uint16_t;

// Packages follow, the last of type EFI_HII_PACKAGE_END.
struct [[gnu::packed]] EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  uint32_t PackageLength;  // Of the whole list, with this header.
};
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20);

struct [[gnu::packed]] EFI_HII_PACKAGE_HEADER {
  uint32_t Length : 24;  // With this header.
  uint32_t Type : 8;
};
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4);

inline constexpr uint8_t EFI_HII_PACKAGE_TYPE_ALL = 0x00;
inline constexpr uint8_t EFI_HII_PACKAGE_TYPE_GUID = 0x01;
inline constexpr uint8_t EFI_HII_PACKAGE_FORMS = 0x02;
inline constexpr uint8_t EFI_HII_PACKAGE_STRINGS = 0x04;
inline constexpr uint8_t EFI_HII_PACKAGE_SIMPLE_FONTS = 0x07;
inline constexpr uint8_t EFI_HII_PACKAGE_DEVICE_PATH = 0x08;
inline constexpr uint8_t EFI_HII_PACKAGE_END = 0xDF;

// The language's name follows, in terminated ASCII; the string blocks begin at StringInfoOffset.
struct [[gnu::packed]] EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  uint32_t HdrSize;  // With the language's name.
  uint32_t StringInfoOffset;
  CHAR16 LanguageWindow[16];
  EFI_STRING_ID LanguageName;
};
static_assert(sizeof(EFI_HII_STRING_PACKAGE_HDR) == 46);

// The glyphs follow: first the narrow ones, then the wide ones.
struct [[gnu::packed]] EFI_HII_SIMPLE_FONT_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  uint16_t NumberOfNarrowGlyphs;
  uint16_t NumberOfWideGlyphs;
};
static_assert(sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8);

inline constexpr size_t EFI_GLYPH_HEIGHT = 19;

// A row of eight pixels a byte, the leftmost in the top bit.
struct [[gnu::packed]] EFI_NARROW_GLYPH {
  CHAR16 UnicodeWeight;
  uint8_t Attributes;
  uint8_t GlyphCol1[EFI_GLYPH_HEIGHT];
};
static_assert(sizeof(EFI_NARROW_GLYPH) == 22);

// A string block is its type byte and what is noted here. Ids count from 1; every text is terminated.
inline constexpr uint8_t EFI_HII_SIBT_END = 0x00;
inline constexpr uint8_t EFI_HII_SIBT_STRING_SCSU = 0x10;        // A text of bytes.
inline constexpr uint8_t EFI_HII_SIBT_STRING_SCSU_FONT = 0x11;   // A font byte, a text of bytes.
inline constexpr uint8_t EFI_HII_SIBT_STRINGS_SCSU = 0x12;       // A 16-bit count, texts of bytes.
inline constexpr uint8_t EFI_HII_SIBT_STRINGS_SCSU_FONT = 0x13;  // A font byte, a 16-bit count, texts of bytes.
inline constexpr uint8_t EFI_HII_SIBT_STRING_UCS2 = 0x14;        // A text.
inline constexpr uint8_t EFI_HII_SIBT_STRING_UCS2_FONT = 0x15;   // A font byte, a text.
inline constexpr uint8_t EFI_HII_SIBT_STRINGS_UCS2 = 0x16;       // A 16-bit count, texts.
inline constexpr uint8_t EFI_HII_SIBT_STRINGS_UCS2_FONT = 0x17;  // A font byte, a 16-bit count, texts.
inline constexpr uint8_t EFI_HII_SIBT_DUPLICATE = 0x20;          // The id of an earlier string.
inline constexpr uint8_t EFI_HII_SIBT_SKIP2 = 0x21;              // A 16-bit count of ids without a string.
inline constexpr uint8_t EFI_HII_SIBT_SKIP1 = 0x22;              // An 8-bit count of ids without a string.
inline constexpr uint8_t EFI_HII_SIBT_EXT1 = 0x30;               // A second type byte, the block's 8-bit length, data.
inline constexpr uint8_t EFI_HII_SIBT_EXT2 = 0x31;               // The same with a 16-bit length.
inline constexpr uint8_t EFI_HII_SIBT_EXT4 = 0x32;               // The same with a 32-bit length.

// On the handle of an image that carries a package list as a resource; the interface is the list itself.
struct [[gnu::packed]] EFI_HII_PACKAGE_LIST_PROTOCOL {
  static constexpr EFI_GUID kGuid = "6A1EE763-D47A-43B4-AABE-EF1DE2AB56FC"_guid;

  EFI_HII_PACKAGE_LIST_HEADER Header;
};
