// Our own additions to forms, carried in GUID op-codes, and the form set that is laid out as the front page.
#pragma once

#include "uefi/hii/forms.h"
#include "uefi/types.h"

// A form set of this GUID or class has a banner in place of the title box, and Esc does not leave it.
inline constexpr EFI_GUID kFrontPageFormsGuid = "9E0C30BC-3F06-4BA6-8288-09179B855DBE"_guid;

// The GUID of all op-codes below.
inline constexpr EFI_GUID kFormLabelGuid = "0F0B1735-87A0-4193-B266-538C38AF48CE"_guid;

enum class FormExtension : uint8_t { kLabel = 0, kBanner = 1, kClass = 3, kSubclass = 4 };

// A label marks where a driver puts op-codes at run time. A class and a subclass have the same layout.
struct [[gnu::packed]] FormLabelOpcode {
  EFI_IFR_GUID Header;
  FormExtension Extension;
  uint16_t Number;
};
static_assert(sizeof(FormLabelOpcode) == 21);

inline constexpr uint16_t kFrontPageSubclass = 2;

enum class BannerAlignment : uint8_t { kLeft, kCenter, kRight };

struct [[gnu::packed]] FormBannerOpcode {
  EFI_IFR_GUID Header;
  FormExtension Extension;
  EFI_STRING_ID Title;
  uint16_t Line;
  BannerAlignment Alignment;
};
static_assert(sizeof(FormBannerOpcode) == 24);

// After a GUID op-code with this GUID, up to the next end op-code, questions address bits: their offset counts bits,
// the flags of a numeric or one-of are as below, and a numeric's limits are 32 bits wide.
inline constexpr EFI_GUID kBitFieldGuid = "82DDD68B-9163-4187-9B27-20A8FD60A71D"_guid;
inline constexpr uint8_t kBitFieldWidthMask = 0x3F;
inline constexpr uint8_t kBitFieldDisplayMask = 0xC0;  // 0 is signed.
