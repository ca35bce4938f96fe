// The colours of the setup screens.
#pragma once

#include "base/hii/popup_box.h"

namespace lumvo::setup::presenter {

inline constexpr size_t kClearedColor = EFI_TEXT_ATTR(EFI_BLACK, EFI_BLACK);
inline constexpr size_t kConsoleColor = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
inline constexpr size_t kHighlightColor = kConsoleColor;
inline constexpr size_t kKeyHelpColor = kConsoleColor;
inline constexpr size_t kInputErrorColor = EFI_TEXT_ATTR(EFI_LIGHTRED, EFI_BLACK);
inline constexpr size_t kChangedColor = EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLACK);
inline constexpr size_t kFrameColor = EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE);
inline constexpr size_t kSelectedEntryColor = EFI_TEXT_ATTR(EFI_WHITE, EFI_CYAN);
inline constexpr size_t kMenuColor = EFI_TEXT_ATTR(EFI_BLACK, EFI_LIGHTGRAY);
inline constexpr size_t kRemarkColor = EFI_TEXT_ATTR(EFI_BLUE, EFI_LIGHTGRAY);  // Subtitles, help and the banner.
inline constexpr size_t kGrayedOutColor = EFI_TEXT_ATTR(EFI_DARKGRAY, EFI_LIGHTGRAY);
inline constexpr size_t kArrowColor = EFI_TEXT_ATTR(EFI_LIGHTRED, EFI_LIGHTGRAY);
inline constexpr size_t kMoreColor = EFI_TEXT_ATTR(EFI_YELLOW, EFI_LIGHTGRAY);

}  // namespace lumvo::setup::presenter
