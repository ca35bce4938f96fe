// Simple text output: a grid of coloured characters with a cursor.
#pragma once

#include "uefi/types.h"

inline constexpr size_t EFI_BLACK = 0x00;
inline constexpr size_t EFI_BLUE = 0x01;
inline constexpr size_t EFI_GREEN = 0x02;
inline constexpr size_t EFI_CYAN = 0x03;
inline constexpr size_t EFI_RED = 0x04;
inline constexpr size_t EFI_MAGENTA = 0x05;
inline constexpr size_t EFI_BROWN = 0x06;
inline constexpr size_t EFI_LIGHTGRAY = 0x07;
inline constexpr size_t EFI_DARKGRAY = 0x08;
inline constexpr size_t EFI_LIGHTBLUE = 0x09;
inline constexpr size_t EFI_LIGHTGREEN = 0x0A;
inline constexpr size_t EFI_LIGHTCYAN = 0x0B;
inline constexpr size_t EFI_LIGHTRED = 0x0C;
inline constexpr size_t EFI_LIGHTMAGENTA = 0x0D;
inline constexpr size_t EFI_YELLOW = 0x0E;
inline constexpr size_t EFI_WHITE = 0x0F;
inline constexpr size_t EFI_BRIGHT = 0x08;

inline constexpr size_t EFI_BACKGROUND_BLACK = 0x00;
inline constexpr size_t EFI_BACKGROUND_BLUE = 0x10;
inline constexpr size_t EFI_BACKGROUND_GREEN = 0x20;
inline constexpr size_t EFI_BACKGROUND_CYAN = 0x30;
inline constexpr size_t EFI_BACKGROUND_RED = 0x40;
inline constexpr size_t EFI_BACKGROUND_MAGENTA = 0x50;
inline constexpr size_t EFI_BACKGROUND_BROWN = 0x60;
inline constexpr size_t EFI_BACKGROUND_LIGHTGRAY = 0x70;

// Both arguments are foreground colours; only the first eight can be a background.
constexpr size_t EFI_TEXT_ATTR(size_t foreground, size_t background) { return foreground | background << 4; }

inline constexpr CHAR16 BOXDRAW_HORIZONTAL = 0x2500;
inline constexpr CHAR16 BOXDRAW_VERTICAL = 0x2502;
inline constexpr CHAR16 BOXDRAW_DOWN_RIGHT = 0x250C;
inline constexpr CHAR16 BOXDRAW_DOWN_LEFT = 0x2510;
inline constexpr CHAR16 BOXDRAW_UP_RIGHT = 0x2514;
inline constexpr CHAR16 BOXDRAW_UP_LEFT = 0x2518;
inline constexpr CHAR16 BOXDRAW_VERTICAL_RIGHT = 0x251C;
inline constexpr CHAR16 BOXDRAW_VERTICAL_LEFT = 0x2524;
inline constexpr CHAR16 BOXDRAW_DOWN_HORIZONTAL = 0x252C;
inline constexpr CHAR16 BOXDRAW_UP_HORIZONTAL = 0x2534;
inline constexpr CHAR16 BOXDRAW_VERTICAL_HORIZONTAL = 0x253C;
inline constexpr CHAR16 BOXDRAW_DOUBLE_HORIZONTAL = 0x2550;
inline constexpr CHAR16 BOXDRAW_DOUBLE_VERTICAL = 0x2551;
inline constexpr CHAR16 BOXDRAW_DOUBLE_DOWN_RIGHT = 0x2554;
inline constexpr CHAR16 BOXDRAW_DOUBLE_DOWN_LEFT = 0x2557;
inline constexpr CHAR16 BOXDRAW_DOUBLE_UP_RIGHT = 0x255A;
inline constexpr CHAR16 BOXDRAW_DOUBLE_UP_LEFT = 0x255D;
inline constexpr CHAR16 BLOCKELEMENT_FULL_BLOCK = 0x2588;
inline constexpr CHAR16 BLOCKELEMENT_LIGHT_SHADE = 0x2591;
inline constexpr CHAR16 GEOMETRICSHAPE_UP_TRIANGLE = 0x25B2;
inline constexpr CHAR16 GEOMETRICSHAPE_RIGHT_TRIANGLE = 0x25BA;
inline constexpr CHAR16 GEOMETRICSHAPE_DOWN_TRIANGLE = 0x25BC;
inline constexpr CHAR16 GEOMETRICSHAPE_LEFT_TRIANGLE = 0x25C4;
inline constexpr CHAR16 ARROW_LEFT = 0x2190;
inline constexpr CHAR16 ARROW_UP = 0x2191;
inline constexpr CHAR16 ARROW_RIGHT = 0x2192;
inline constexpr CHAR16 ARROW_DOWN = 0x2193;

struct SIMPLE_TEXT_OUTPUT_MODE {
  int32_t MaxMode;
  int32_t Mode;
  int32_t Attribute;
  int32_t CursorColumn;
  int32_t CursorRow;
  BOOLEAN CursorVisible;
};
static_assert(sizeof(SIMPLE_TEXT_OUTPUT_MODE) == 24);

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  static constexpr EFI_GUID kGuid = "387477C2-69C7-11D2-8E39-00A0C969723B"_guid;

  EFI_STATUS (*Reset)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN extended_verification);
  EFI_STATUS (*OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text);
  EFI_STATUS (*TestString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text);
  EFI_STATUS (*QueryMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, size_t mode, size_t* columns, size_t* rows);
  EFI_STATUS (*SetMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, size_t mode);
  EFI_STATUS (*SetAttribute)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, size_t attribute);
  EFI_STATUS (*ClearScreen)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self);
  EFI_STATUS (*SetCursorPosition)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, size_t column, size_t row);
  EFI_STATUS (*EnableCursor)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN visible);
  SIMPLE_TEXT_OUTPUT_MODE* Mode;
};
static_assert(sizeof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL) == 80);
