// The records of the TCG PC Client Platform Firmware Profile: the event types, the event log's two headers and
// the data of the events that the firmware logs.
#pragma once

#include "uefi/types.h"

inline constexpr uint32_t EV_POST_CODE = 0x00000001;
inline constexpr uint32_t EV_NO_ACTION = 0x00000003;
inline constexpr uint32_t EV_SEPARATOR = 0x00000004;
inline constexpr uint32_t EV_ACTION = 0x00000005;
inline constexpr uint32_t EV_S_CRTM_CONTENTS = 0x00000007;
inline constexpr uint32_t EV_S_CRTM_VERSION = 0x00000008;
inline constexpr uint32_t EV_EFI_EVENT_BASE = 0x80000000;
inline constexpr uint32_t EV_EFI_VARIABLE_DRIVER_CONFIG = EV_EFI_EVENT_BASE + 0x1;
inline constexpr uint32_t EV_EFI_VARIABLE_BOOT = EV_EFI_EVENT_BASE + 0x2;
inline constexpr uint32_t EV_EFI_BOOT_SERVICES_APPLICATION = EV_EFI_EVENT_BASE + 0x3;
inline constexpr uint32_t EV_EFI_BOOT_SERVICES_DRIVER = EV_EFI_EVENT_BASE + 0x4;
inline constexpr uint32_t EV_EFI_RUNTIME_SERVICES_DRIVER = EV_EFI_EVENT_BASE + 0x5;
inline constexpr uint32_t EV_EFI_GPT_EVENT = EV_EFI_EVENT_BASE + 0x6;
inline constexpr uint32_t EV_EFI_ACTION = EV_EFI_EVENT_BASE + 0x7;
inline constexpr uint32_t EV_EFI_PLATFORM_FIRMWARE_BLOB = EV_EFI_EVENT_BASE + 0x8;
inline constexpr uint32_t EV_EFI_HANDOFF_TABLES = EV_EFI_EVENT_BASE + 0x9;
inline constexpr uint32_t EV_EFI_PLATFORM_FIRMWARE_BLOB2 = EV_EFI_EVENT_BASE + 0xA;
inline constexpr uint32_t EV_EFI_HANDOFF_TABLES2 = EV_EFI_EVENT_BASE + 0xB;
inline constexpr uint32_t EV_EFI_VARIABLE_BOOT2 = EV_EFI_EVENT_BASE + 0xC;
inline constexpr uint32_t EV_EFI_VARIABLE_AUTHORITY = EV_EFI_EVENT_BASE + 0xE0;

// The header of the log's first event, in the format of a TPM 1.2's log, whatever the banks.
struct [[gnu::packed]] TCG_PCR_EVENT_HDR {
  uint32_t PCRIndex;
  uint32_t EventType;
  uint8_t Digest[20];
  uint32_t EventSize;
};
static_assert(sizeof(TCG_PCR_EVENT_HDR) == 32);

inline constexpr char kSpecIdEventSignature[16] = "Spec ID Event03";
inline constexpr uint32_t TCG_PLATFORM_TYPE_CLIENT = 0;

// The Spec ID event's fixed part; the digest sizes and the vendor's information follow it.
struct [[gnu::packed]] TCG_EfiSpecIDEventStruct {
  uint8_t signature[16];
  uint32_t platformClass;
  uint8_t specVersionMinor;
  uint8_t specVersionMajor;
  uint8_t specErrata;
  uint8_t uintnSize;  // 1 for 32-bit UINTN, 2 for 64-bit
  uint32_t numberOfAlgorithms;
};
static_assert(sizeof(TCG_EfiSpecIDEventStruct) == 28);

struct [[gnu::packed]] TCG_EfiSpecIdEventAlgorithmSize {
  uint16_t algorithmId;
  uint16_t digestSize;
};

// The event of a variable: its name and data follow, the name without its terminator.
struct [[gnu::packed]] UEFI_VARIABLE_DATA {
  EFI_GUID VariableName;
  uint64_t UnicodeNameLength;
  uint64_t VariableDataLength;
};
static_assert(sizeof(UEFI_VARIABLE_DATA) == 32);

// The event of an image: its device path follows.
struct [[gnu::packed]] UEFI_IMAGE_LOAD_EVENT {
  EFI_PHYSICAL_ADDRESS ImageLocationInMemory;
  uint64_t ImageLengthInMemory;
  uint64_t ImageLinkTimeAddress;
  uint64_t LengthOfDevicePath;
};
static_assert(sizeof(UEFI_IMAGE_LOAD_EVENT) == 32);

// The tail of a firmware blob's event, after its one-byte description size and the description.
struct [[gnu::packed]] UEFI_PLATFORM_FIRMWARE_BLOB {
  EFI_PHYSICAL_ADDRESS BlobBase;
  uint64_t BlobLength;
};
static_assert(sizeof(UEFI_PLATFORM_FIRMWARE_BLOB) == 16);
