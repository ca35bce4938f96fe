// The form sets that drivers have registered, as setup pages find and link them.
#pragma once

#include <optional>

#include "base/text/string.h"
#include "uefi/hii/forms.h"

namespace lumvo::setup::pages {

// What a link to a form set shows, with the ids of the list that holds the form set.
struct FormSetEntry {
  EFI_GUID guid;
  EFI_STRING_ID title;
  EFI_STRING_ID help;
};

// The first form set of each forms package of the list that has the class. A list that cannot be read has none.
Vector<FormSetEntry> FormSetsOfClass(EFI_HII_HANDLE list, const EFI_GUID& class_guid);

// The last of them.
std::optional<FormSetEntry> FindFormSetByClassGuid(EFI_HII_HANDLE list, const EFI_GUID& class_guid);

// The text of the device path of the driver that registered the list; EFI_NOT_FOUND if it has none.
Result<String> HiiHandleDevicePathText(EFI_HII_HANDLE list);

// The string of another list, or else the given stand-in.
Result<String> FetchHiiStringOr(EFI_HII_HANDLE list, EFI_STRING_ID id, const Result<String>& missing);

}  // namespace lumvo::setup::pages
