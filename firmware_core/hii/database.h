// The registered package lists.
#pragma once

#include "firmware_core/hii/string_package.h"
#include "uefi/boot_services.h"
#include "uefi/protocol/hii_database.h"

namespace lumvo::firmware_core::hii {

// Notification functions use the database too, so whoever holds a list does so at this priority.
inline constexpr EFI_TPL kDatabaseTpl = TPL_NOTIFY;

struct StoredList {
  EFI_HII_HANDLE handle;
  EFI_GUID guid;
  EFI_HANDLE driver;
  Vector<Buffer> packages;  // All but those of strings.
  Vector<StringPackage> strings;
  // The forms are parsed when the list is first found, not at each registration and update: a boot that does not
  // enter setup finds none. Forms that do not parse are then dropped, so that no one who found the list reads them.
  bool forms_checked = false;
};

// EFI_NOT_FOUND for a handle that is stale or never was one.
Result<StoredList*> FindList(EFI_HII_HANDLE handle);

extern const EFI_HII_DATABASE_PROTOCOL kDatabaseProtocol;

}  // namespace lumvo::firmware_core::hii
