// The platform configuration database (PCD) by plain token number, in both phases, and the HOB that carries it from one
// to the other. The tokens are in pcd_tokens.h.
#pragma once

#include "uefi/protocol/pcd.h"
#include "uefi/types.h"

// What the PPI and the protocol have in common: everything but their names.
struct PcdServices {
  void (*SetSku)(size_t sku);

  uint8_t (*Get8)(size_t token);
  uint16_t (*Get16)(size_t token);
  uint32_t (*Get32)(size_t token);
  uint64_t (*Get64)(size_t token);
  void* (*GetPtr)(size_t token);
  BOOLEAN (*GetBool)(size_t token);
  size_t (*GetSize)(size_t token);

  uint8_t (*Get8ByGuid)(const EFI_GUID* space, size_t number);
  uint16_t (*Get16ByGuid)(const EFI_GUID* space, size_t number);
  uint32_t (*Get32ByGuid)(const EFI_GUID* space, size_t number);
  uint64_t (*Get64ByGuid)(const EFI_GUID* space, size_t number);
  void* (*GetPtrByGuid)(const EFI_GUID* space, size_t number);
  BOOLEAN (*GetBoolByGuid)(const EFI_GUID* space, size_t number);
  size_t (*GetSizeByGuid)(const EFI_GUID* space, size_t number);

  EFI_STATUS (*Set8)(size_t token, uint8_t value);
  EFI_STATUS (*Set16)(size_t token, uint16_t value);
  EFI_STATUS (*Set32)(size_t token, uint32_t value);
  EFI_STATUS (*Set64)(size_t token, uint64_t value);
  EFI_STATUS (*SetPtr)(size_t token, size_t* size, const void* buffer);
  EFI_STATUS (*SetBool)(size_t token, BOOLEAN value);

  EFI_STATUS (*Set8ByGuid)(const EFI_GUID* space, size_t number, uint8_t value);
  EFI_STATUS (*Set16ByGuid)(const EFI_GUID* space, size_t number, uint16_t value);
  EFI_STATUS (*Set32ByGuid)(const EFI_GUID* space, size_t number, uint32_t value);
  EFI_STATUS (*Set64ByGuid)(const EFI_GUID* space, size_t number, uint64_t value);
  EFI_STATUS (*SetPtrByGuid)(const EFI_GUID* space, size_t number, size_t* size, const void* buffer);
  EFI_STATUS (*SetBoolByGuid)(const EFI_GUID* space, size_t number, BOOLEAN value);

  // Without a token space, these take a plain token number.
  EFI_STATUS (*CallbackOnSet)(const EFI_GUID* space, size_t number, EFI_PCD_PROTOCOL_CALLBACK callback);
  EFI_STATUS (*CancelCallback)(const EFI_GUID* space, size_t number, EFI_PCD_PROTOCOL_CALLBACK callback);
  EFI_STATUS (*GetNextToken)(const EFI_GUID* space, size_t* number);
  EFI_STATUS (*GetNextTokenSpace)(const EFI_GUID** space);
};
static_assert(sizeof(PcdServices) == 31 * sizeof(void*));

struct PcdAccessPpi : PcdServices {
  static constexpr EFI_GUID kGuid = "06E81C58-4AD7-44BC-8390-F10265F72480"_guid;
};

struct Pcd : PcdServices {
  static constexpr EFI_GUID kGuid = "11B34006-D85B-4D0A-A290-D5A571310EF7"_guid;
};

struct GetPcdInfoProtocol {
  static constexpr EFI_GUID kGuid = "5BE40F57-FA68-4610-BBBF-E9C5FCDAD365"_guid;

  EFI_STATUS (*GetInfo)(size_t token, EFI_PCD_INFO* info);
  EFI_STATUS (*GetInfoByGuid)(const EFI_GUID* space, size_t number, EFI_PCD_INFO* info);
  size_t (*GetSku)();
};
static_assert(sizeof(GetPcdInfoProtocol) == 24);

// The first HOB of this name holds the live PEI database; a second one, if any, the image as stored, with SKU patches.
struct PcdImageHob {
  static constexpr EFI_GUID kGuid = "EA296D92-0B69-423C-8C28-33B4E0A91268"_guid;
};
