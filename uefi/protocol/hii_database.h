// The HII database: the package lists of all drivers.
#pragma once

#include "uefi/hii/packages.h"
#include "uefi/types.h"

struct EFI_HII_KEYBOARD_LAYOUT;

using EFI_HII_DATABASE_NOTIFY = EFI_STATUS (*)(uint8_t package_type, const EFI_GUID* package_guid,
                                               const EFI_HII_PACKAGE_HEADER* package, EFI_HII_HANDLE handle,
                                               size_t notify_type);

inline constexpr size_t EFI_HII_DATABASE_NOTIFY_NEW_PACK = 0x1;
inline constexpr size_t EFI_HII_DATABASE_NOTIFY_REMOVE_PACK = 0x2;
inline constexpr size_t EFI_HII_DATABASE_NOTIFY_EXPORT_PACK = 0x4;
inline constexpr size_t EFI_HII_DATABASE_NOTIFY_ADD_PACK = 0x8;

struct EFI_HII_DATABASE_PROTOCOL {
  static constexpr EFI_GUID kGuid = "EF9FC172-A1B2-4693-B327-6D32FC416042"_guid;

  EFI_STATUS (*NewPackageList)(EFI_HII_DATABASE_PROTOCOL* self, const EFI_HII_PACKAGE_LIST_HEADER* list,
                               EFI_HANDLE driver, EFI_HII_HANDLE* handle);
  EFI_STATUS (*RemovePackageList)(EFI_HII_DATABASE_PROTOCOL* self, EFI_HII_HANDLE handle);
  EFI_STATUS (*UpdatePackageList)(EFI_HII_DATABASE_PROTOCOL* self, EFI_HII_HANDLE handle,
                                  const EFI_HII_PACKAGE_LIST_HEADER* list);
  EFI_STATUS (*ListPackageLists)(EFI_HII_DATABASE_PROTOCOL* self, uint8_t package_type, const EFI_GUID* package_guid,
                                 size_t* size, EFI_HII_HANDLE* handles);
  EFI_STATUS (*ExportPackageLists)(EFI_HII_DATABASE_PROTOCOL* self, EFI_HII_HANDLE handle, size_t* size,
                                   EFI_HII_PACKAGE_LIST_HEADER* buffer);
  EFI_STATUS (*RegisterPackageNotify)(EFI_HII_DATABASE_PROTOCOL* self, uint8_t package_type,
                                      const EFI_GUID* package_guid, EFI_HII_DATABASE_NOTIFY notify, size_t notify_type,
                                      EFI_HANDLE* registration);
  EFI_STATUS (*UnregisterPackageNotify)(EFI_HII_DATABASE_PROTOCOL* self, EFI_HANDLE registration);
  EFI_STATUS (*FindKeyboardLayouts)(EFI_HII_DATABASE_PROTOCOL* self, uint16_t* size, EFI_GUID* layouts);
  EFI_STATUS (*GetKeyboardLayout)(EFI_HII_DATABASE_PROTOCOL* self, const EFI_GUID* guid, uint16_t* size,
                                  EFI_HII_KEYBOARD_LAYOUT* layout);
  EFI_STATUS (*SetKeyboardLayout)(EFI_HII_DATABASE_PROTOCOL* self, const EFI_GUID* guid);
  EFI_STATUS (*GetPackageListHandle)(EFI_HII_DATABASE_PROTOCOL* self, EFI_HII_HANDLE handle, EFI_HANDLE* driver);
};
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 88);
