// The form browser: shows form sets and lets their drivers reach the values that are being edited.
#pragma once

#include "uefi/hii/forms.h"
#include "uefi/types.h"

struct EFI_SCREEN_DESCRIPTOR {
  size_t LeftColumn;
  size_t RightColumn;
  size_t TopRow;
  size_t BottomRow;
};

using EFI_BROWSER_ACTION_REQUEST = size_t;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_NONE = 0;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_RESET = 1;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_SUBMIT = 2;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_EXIT = 3;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT = 4;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT = 5;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_FORM_APPLY = 6;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD = 7;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_RECONNECT = 8;
inline constexpr EFI_BROWSER_ACTION_REQUEST EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY = 9;

struct EFI_FORM_BROWSER2_PROTOCOL {
  static constexpr EFI_GUID kGuid = "B9D4C360-BCFB-4F9B-9298-53C136982258"_guid;

  EFI_STATUS (*SendForm)(EFI_FORM_BROWSER2_PROTOCOL* self, const EFI_HII_HANDLE* handles, size_t handle_count,
                         const EFI_GUID* form_set, EFI_FORM_ID form, const EFI_SCREEN_DESCRIPTOR* screen,
                         EFI_BROWSER_ACTION_REQUEST* request);
  // `data` is a configuration string without its header; `size` is in bytes.
  EFI_STATUS (*BrowserCallback)(EFI_FORM_BROWSER2_PROTOCOL* self, size_t* size, CHAR16* data, BOOLEAN retrieve,
                                const EFI_GUID* store_guid, const CHAR16* store_name);
};
static_assert(sizeof(EFI_FORM_BROWSER2_PROTOCOL) == 16);
