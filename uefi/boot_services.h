// The boot services table, with the memory, event and protocol types of its members.
#pragma once

#include "uefi/types.h"

struct EFI_DEVICE_PATH_PROTOCOL;

enum EFI_ALLOCATE_TYPE : uint32_t { AllocateAnyPages, AllocateMaxAddress, AllocateAddress, MaxAllocateType };

enum EFI_MEMORY_TYPE : uint32_t {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiUnacceptedMemoryType,
  EfiMaxMemoryType,
};

// Types from here on belong to the maker of the machine, and from the second on to the operating system.
inline constexpr uint32_t EFI_MEMORY_TYPE_OEM_RESERVED_MIN = 0x7000'0000;
inline constexpr uint32_t EFI_MEMORY_TYPE_OS_RESERVED_MIN = 0x8000'0000;

inline constexpr uint64_t EFI_MEMORY_UC = 0x1;
inline constexpr uint64_t EFI_MEMORY_WC = 0x2;
inline constexpr uint64_t EFI_MEMORY_WT = 0x4;
inline constexpr uint64_t EFI_MEMORY_WB = 0x8;
inline constexpr uint64_t EFI_MEMORY_UCE = 0x10;
inline constexpr uint64_t EFI_MEMORY_WP = 0x1000;
inline constexpr uint64_t EFI_MEMORY_RP = 0x2000;
inline constexpr uint64_t EFI_MEMORY_XP = 0x4000;
inline constexpr uint64_t EFI_MEMORY_NV = 0x8000;
inline constexpr uint64_t EFI_MEMORY_MORE_RELIABLE = 0x10000;
inline constexpr uint64_t EFI_MEMORY_RO = 0x20000;
inline constexpr uint64_t EFI_MEMORY_SP = 0x40000;
inline constexpr uint64_t EFI_MEMORY_CPU_CRYPTO = 0x80000;
inline constexpr uint64_t EFI_MEMORY_RUNTIME = uint64_t{1} << 63;

inline constexpr uint32_t EFI_MEMORY_DESCRIPTOR_VERSION = 1;

struct EFI_MEMORY_DESCRIPTOR {
  uint32_t Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS VirtualStart;
  uint64_t NumberOfPages;
  uint64_t Attribute;
};
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40);

inline constexpr EFI_TPL TPL_APPLICATION = 4;
inline constexpr EFI_TPL TPL_CALLBACK = 8;
inline constexpr EFI_TPL TPL_NOTIFY = 16;
inline constexpr EFI_TPL TPL_HIGH_LEVEL = 31;

inline constexpr uint32_t EVT_TIMER = 0x8000'0000;
inline constexpr uint32_t EVT_RUNTIME = 0x4000'0000;
inline constexpr uint32_t EVT_NOTIFY_WAIT = 0x0000'0100;
inline constexpr uint32_t EVT_NOTIFY_SIGNAL = 0x0000'0200;
inline constexpr uint32_t EVT_SIGNAL_EXIT_BOOT_SERVICES = 0x0000'0201;
inline constexpr uint32_t EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE = 0x6000'0202;

inline constexpr EFI_GUID EFI_EVENT_GROUP_EXIT_BOOT_SERVICES = "27ABF055-B1B8-4C26-8048-748F37BAA2DF"_guid;
inline constexpr EFI_GUID EFI_EVENT_GROUP_BEFORE_EXIT_BOOT_SERVICES = "8BE0E274-3970-4B44-80C5-1AB9502F3BFC"_guid;
inline constexpr EFI_GUID EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE = "13FA7698-C831-49C7-87EA-8F43FCC25196"_guid;
inline constexpr EFI_GUID EFI_EVENT_GROUP_MEMORY_MAP_CHANGE = "78BEE926-692F-48FD-9EDB-01422EF0D7AB"_guid;
inline constexpr EFI_GUID EFI_EVENT_GROUP_READY_TO_BOOT = "7CE88FB3-4BD7-4679-87A8-A8D8DEE50D2B"_guid;
inline constexpr EFI_GUID EFI_EVENT_GROUP_AFTER_READY_TO_BOOT = "3A2A00AD-98B9-4CDF-A478-702777F1C10B"_guid;
inline constexpr EFI_GUID EFI_END_OF_DXE_EVENT_GROUP_GUID = "02CE967A-DD7E-4FFC-9EE7-810CF0470880"_guid;

using EFI_EVENT_NOTIFY = void (*)(EFI_EVENT event, void* context);

enum EFI_TIMER_DELAY : uint32_t { TimerCancel, TimerPeriodic, TimerRelative };

enum EFI_INTERFACE_TYPE : uint32_t { EFI_NATIVE_INTERFACE };

enum EFI_LOCATE_SEARCH_TYPE : uint32_t { AllHandles, ByRegisterNotify, ByProtocol };

inline constexpr uint32_t EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL = 0x01;
inline constexpr uint32_t EFI_OPEN_PROTOCOL_GET_PROTOCOL = 0x02;
inline constexpr uint32_t EFI_OPEN_PROTOCOL_TEST_PROTOCOL = 0x04;
inline constexpr uint32_t EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER = 0x08;
inline constexpr uint32_t EFI_OPEN_PROTOCOL_BY_DRIVER = 0x10;
inline constexpr uint32_t EFI_OPEN_PROTOCOL_EXCLUSIVE = 0x20;

struct EFI_OPEN_PROTOCOL_INFORMATION_ENTRY {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  uint32_t Attributes;
  uint32_t OpenCount;
};
static_assert(sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY) == 24);

inline constexpr uint64_t EFI_BOOT_SERVICES_SIGNATURE = "BOOTSERV"_signature;

struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;

  EFI_TPL (*RaiseTPL)(EFI_TPL new_tpl);
  void (*RestoreTPL)(EFI_TPL old_tpl);

  EFI_STATUS (*AllocatePages)(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t pages, EFI_PHYSICAL_ADDRESS* memory);
  EFI_STATUS (*FreePages)(EFI_PHYSICAL_ADDRESS memory, size_t pages);
  EFI_STATUS (*GetMemoryMap)(size_t* map_size, EFI_MEMORY_DESCRIPTOR* map, size_t* map_key, size_t* descriptor_size,
                             uint32_t* descriptor_version);
  EFI_STATUS (*AllocatePool)(EFI_MEMORY_TYPE type, size_t size, void** buffer);
  EFI_STATUS (*FreePool)(void* buffer);

  EFI_STATUS (*CreateEvent)(uint32_t type, EFI_TPL notify_tpl, EFI_EVENT_NOTIFY notify, void* context,
                            EFI_EVENT* event);
  EFI_STATUS (*SetTimer)(EFI_EVENT event, EFI_TIMER_DELAY type, uint64_t trigger_time);  // In units of 100 ns.
  EFI_STATUS (*WaitForEvent)(size_t count, const EFI_EVENT* events, size_t* index);
  EFI_STATUS (*SignalEvent)(EFI_EVENT event);
  EFI_STATUS (*CloseEvent)(EFI_EVENT event);
  EFI_STATUS (*CheckEvent)(EFI_EVENT event);

  EFI_STATUS (*InstallProtocolInterface)(EFI_HANDLE* handle, const EFI_GUID* protocol, EFI_INTERFACE_TYPE type,
                                         const void* interface);
  EFI_STATUS (*ReinstallProtocolInterface)(EFI_HANDLE handle, const EFI_GUID* protocol, const void* old_interface,
                                           const void* new_interface);
  EFI_STATUS (*UninstallProtocolInterface)(EFI_HANDLE handle, const EFI_GUID* protocol, const void* interface);
  EFI_STATUS (*HandleProtocol)(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface);
  void* Reserved;
  EFI_STATUS (*RegisterProtocolNotify)(const EFI_GUID* protocol, EFI_EVENT event, void** registration);
  EFI_STATUS (*LocateHandle)(EFI_LOCATE_SEARCH_TYPE search, const EFI_GUID* protocol, void* search_key,
                             size_t* buffer_size, EFI_HANDLE* buffer);
  EFI_STATUS (*LocateDevicePath)(const EFI_GUID* protocol, const EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device);
  EFI_STATUS (*InstallConfigurationTable)(const EFI_GUID* guid, const void* table);

  EFI_STATUS (*LoadImage)(BOOLEAN boot_policy, EFI_HANDLE parent, const EFI_DEVICE_PATH_PROTOCOL* path,
                          const void* source, size_t source_size, EFI_HANDLE* image);
  EFI_STATUS (*StartImage)(EFI_HANDLE image, size_t* exit_data_size, CHAR16** exit_data);
  EFI_STATUS (*Exit)(EFI_HANDLE image, EFI_STATUS status, size_t exit_data_size, CHAR16* exit_data);
  EFI_STATUS (*UnloadImage)(EFI_HANDLE image);
  EFI_STATUS (*ExitBootServices)(EFI_HANDLE image, size_t map_key);

  EFI_STATUS (*GetNextMonotonicCount)(uint64_t* count);
  EFI_STATUS (*Stall)(size_t microseconds);
  EFI_STATUS (*SetWatchdogTimer)(size_t seconds, uint64_t code, size_t data_size, const CHAR16* data);

  EFI_STATUS (*ConnectController)(EFI_HANDLE controller, const EFI_HANDLE* driver_images,
                                  const EFI_DEVICE_PATH_PROTOCOL* remaining_path, BOOLEAN recursive);
  EFI_STATUS (*DisconnectController)(EFI_HANDLE controller, EFI_HANDLE driver_image, EFI_HANDLE child);

  EFI_STATUS (*OpenProtocol)(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface, EFI_HANDLE agent,
                             EFI_HANDLE controller, uint32_t attributes);
  EFI_STATUS (*CloseProtocol)(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller);
  EFI_STATUS (*OpenProtocolInformation)(EFI_HANDLE handle, const EFI_GUID* protocol,
                                        EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entries, size_t* count);

  EFI_STATUS (*ProtocolsPerHandle)(EFI_HANDLE handle, EFI_GUID*** protocols, size_t* count);
  EFI_STATUS (*LocateHandleBuffer)(EFI_LOCATE_SEARCH_TYPE search, const EFI_GUID* protocol, void* search_key,
                                   size_t* count, EFI_HANDLE** buffer);
  EFI_STATUS (*LocateProtocol)(const EFI_GUID* protocol, void* registration, void** interface);
  // Both take pairs of a GUID's address and an interface, ended by a null pointer.
  EFI_STATUS (*InstallMultipleProtocolInterfaces)(EFI_HANDLE* handle, ...);
  EFI_STATUS (*UninstallMultipleProtocolInterfaces)(EFI_HANDLE handle, ...);

  EFI_STATUS (*CalculateCrc32)(const void* data, size_t size, uint32_t* crc);

  void (*CopyMem)(void* destination, const void* source, size_t size);
  void (*SetMem)(void* buffer, size_t size, uint8_t value);
  EFI_STATUS (*CreateEventEx)(uint32_t type, EFI_TPL notify_tpl, EFI_EVENT_NOTIFY notify, void* context,
                              const EFI_GUID* group, EFI_EVENT* event);
};
static_assert(sizeof(EFI_BOOT_SERVICES) == 376);
