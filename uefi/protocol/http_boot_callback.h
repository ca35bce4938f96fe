// HTTP boot's callback: told of each DHCP packet, HTTP message and piece of the body, and asked for credentials.
#pragma once

#include "uefi/types.h"

enum EFI_HTTP_BOOT_CALLBACK_DATA_TYPE : uint32_t {
  HttpBootDhcp4,
  HttpBootDhcp6,
  HttpBootHttpRequest,
  HttpBootHttpResponse,
  HttpBootHttpEntityBody,
  HttpBootHttpAuthInfo,
  HttpBootTypeMax,
};

struct EFI_HTTP_BOOT_CALLBACK_PROTOCOL {
  static constexpr EFI_GUID kGuid = "BA23B311-343D-11E6-9185-5820B1D65299"_guid;

  // An error stops the boot.
  EFI_STATUS (*Callback)(EFI_HTTP_BOOT_CALLBACK_PROTOCOL* self, EFI_HTTP_BOOT_CALLBACK_DATA_TYPE data_type,
                         BOOLEAN received, uint32_t data_length, void* data);
};
static_assert(sizeof(EFI_HTTP_BOOT_CALLBACK_PROTOCOL) == 8);
