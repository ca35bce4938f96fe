// The runtime services table, with the variable, time and reset types of its members.
#pragma once

#include "uefi/boot_services.h"
#include "uefi/types.h"

inline constexpr EFI_GUID EFI_GLOBAL_VARIABLE = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"_guid;

inline constexpr uint32_t EFI_VARIABLE_NON_VOLATILE = 0x01;
inline constexpr uint32_t EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x02;
inline constexpr uint32_t EFI_VARIABLE_RUNTIME_ACCESS = 0x04;
inline constexpr uint32_t EFI_VARIABLE_HARDWARE_ERROR_RECORD = 0x08;
inline constexpr uint32_t EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS = 0x10;
inline constexpr uint32_t EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS = 0x20;
inline constexpr uint32_t EFI_VARIABLE_APPEND_WRITE = 0x40;
inline constexpr uint32_t EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS = 0x80;

// Bits of the OsIndications and OsIndicationsSupported variables.
inline constexpr uint64_t EFI_OS_INDICATIONS_BOOT_TO_FW_UI = 0x01;
inline constexpr uint64_t EFI_OS_INDICATIONS_START_OS_RECOVERY = 0x20;
inline constexpr uint64_t EFI_OS_INDICATIONS_START_PLATFORM_RECOVERY = 0x40;

struct EFI_TIME_CAPABILITIES {
  uint32_t Resolution;
  uint32_t Accuracy;
  BOOLEAN SetsToZero;
};
static_assert(sizeof(EFI_TIME_CAPABILITIES) == 12);

enum EFI_RESET_TYPE : uint32_t { EfiResetCold, EfiResetWarm, EfiResetShutdown, EfiResetPlatformSpecific };

// ConvertPointer leaves a null pointer alone when given this.
inline constexpr size_t EFI_OPTIONAL_PTR = 0x01;

struct EFI_CAPSULE_HEADER;

inline constexpr uint64_t EFI_RUNTIME_SERVICES_SIGNATURE = "RUNTSERV"_signature;

struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;

  EFI_STATUS (*GetTime)(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities);
  EFI_STATUS (*SetTime)(const EFI_TIME* time);
  EFI_STATUS (*GetWakeupTime)(BOOLEAN* enabled, BOOLEAN* pending, EFI_TIME* time);
  EFI_STATUS (*SetWakeupTime)(BOOLEAN enable, const EFI_TIME* time);

  EFI_STATUS (*SetVirtualAddressMap)(size_t map_size, size_t descriptor_size, uint32_t descriptor_version,
                                     const EFI_MEMORY_DESCRIPTOR* map);
  EFI_STATUS (*ConvertPointer)(size_t disposition, void** address);

  EFI_STATUS (*GetVariable)(const CHAR16* name, const EFI_GUID* vendor, uint32_t* attributes, size_t* size, void* data);
  EFI_STATUS (*GetNextVariableName)(size_t* name_size, CHAR16* name, EFI_GUID* vendor);
  EFI_STATUS (*SetVariable)(const CHAR16* name, const EFI_GUID* vendor, uint32_t attributes, size_t size,
                            const void* data);

  EFI_STATUS (*GetNextHighMonotonicCount)(uint32_t* high_count);
  void (*ResetSystem)(EFI_RESET_TYPE type, EFI_STATUS status, size_t data_size, const void* data);

  EFI_STATUS (*UpdateCapsule)(EFI_CAPSULE_HEADER** capsules, size_t count, EFI_PHYSICAL_ADDRESS scatter_gather_list);
  EFI_STATUS (*QueryCapsuleCapabilities)(EFI_CAPSULE_HEADER** capsules, size_t count, uint64_t* maximum_size,
                                         EFI_RESET_TYPE* reset_type);

  EFI_STATUS (*QueryVariableInfo)(uint32_t attributes, uint64_t* maximum_storage, uint64_t* remaining_storage,
                                  uint64_t* maximum_variable_size);
};
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 136);
