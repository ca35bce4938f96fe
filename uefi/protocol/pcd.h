// The platform configuration database (PCD) as the PI standard offers it: tokens named by a token space and a number.
#pragma once

#include "uefi/types.h"

inline constexpr size_t EFI_PCD_INVALID_TOKEN_NUMBER = 0;

using EFI_PCD_PROTOCOL_CALLBACK = void (*)(const EFI_GUID* space, size_t token, const void* data, size_t size);

struct EFI_PCD_PROTOCOL {
  static constexpr EFI_GUID kGuid = "13A3F0F6-264A-3EF0-F2E0-DEC512342F34"_guid;

  void (*SetSku)(size_t sku);
  uint8_t (*Get8)(const EFI_GUID* space, size_t token);
  uint16_t (*Get16)(const EFI_GUID* space, size_t token);
  uint32_t (*Get32)(const EFI_GUID* space, size_t token);
  uint64_t (*Get64)(const EFI_GUID* space, size_t token);
  void* (*GetPtr)(const EFI_GUID* space, size_t token);
  BOOLEAN (*GetBool)(const EFI_GUID* space, size_t token);
  size_t (*GetSize)(const EFI_GUID* space, size_t token);
  EFI_STATUS (*Set8)(const EFI_GUID* space, size_t token, uint8_t value);
  EFI_STATUS (*Set16)(const EFI_GUID* space, size_t token, uint16_t value);
  EFI_STATUS (*Set32)(const EFI_GUID* space, size_t token, uint32_t value);
  EFI_STATUS (*Set64)(const EFI_GUID* space, size_t token, uint64_t value);
  EFI_STATUS (*SetPtr)(const EFI_GUID* space, size_t token, size_t* size, const void* buffer);
  EFI_STATUS (*SetBool)(const EFI_GUID* space, size_t token, BOOLEAN value);
  EFI_STATUS (*CallbackOnSet)(const EFI_GUID* space, size_t token, EFI_PCD_PROTOCOL_CALLBACK callback);
  EFI_STATUS (*CancelCallback)(const EFI_GUID* space, size_t token, EFI_PCD_PROTOCOL_CALLBACK callback);
  EFI_STATUS (*GetNextToken)(const EFI_GUID* space, size_t* token);
  EFI_STATUS (*GetNextTokenSpace)(const EFI_GUID** space);
};
static_assert(sizeof(EFI_PCD_PROTOCOL) == 18 * sizeof(void*));

enum EFI_PCD_TYPE : uint32_t {
  EFI_PCD_TYPE_8,
  EFI_PCD_TYPE_16,
  EFI_PCD_TYPE_32,
  EFI_PCD_TYPE_64,
  EFI_PCD_TYPE_BOOL,
  EFI_PCD_TYPE_PTR,
};

struct EFI_PCD_INFO {
  EFI_PCD_TYPE PcdType;
  size_t PcdSize;
  char* PcdName;  // Pool memory that the caller frees, or null.
};
static_assert(sizeof(EFI_PCD_INFO) == 24);

struct EFI_GET_PCD_INFO_PROTOCOL {
  static constexpr EFI_GUID kGuid = "FD0F4478-0EFD-461D-BA2D-E58C45FD5F5E"_guid;

  EFI_STATUS (*GetInfo)(const EFI_GUID* space, size_t token, EFI_PCD_INFO* info);
  size_t (*GetSku)();
};
static_assert(sizeof(EFI_GET_PCD_INFO_PROTOCOL) == 16);
