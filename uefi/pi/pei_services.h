// The services of the PEI core, and how it and its modules are entered.
#pragma once

#include "uefi/boot_services.h"
#include "uefi/pi/boot_mode.h"
#include "uefi/pi/firmware_file.h"
#include "uefi/pi/firmware_volume.h"
#include "uefi/pi/status_code.h"
#include "uefi/runtime_services.h"
#include "uefi/types.h"

// Describes how PEI modules reach the core and one another. The core is entered with a hand-off
// record and a first PPI list; it enters each module with a file handle and the services table,
// through which the module installs, locates or awaits PPIs, adds hand-off blocks, reads firmware
// files and gets memory. The two I/O interfaces are only declared here, because the headers that
// define them include this one.
struct EFI_PEI_CPU_IO_PPI;
struct EFI_PEI_PCI_CFG2_PPI;
struct EFI_PEI_SERVICES;

using EFI_PEI_FV_HANDLE = const struct EFI_OPAQUE_PEI_VOLUME*;
using EFI_PEI_FILE_HANDLE = const struct EFI_OPAQUE_PEI_FILE*;

inline constexpr size_t EFI_PEI_PPI_DESCRIPTOR_PPI = 0x10;
inline constexpr size_t EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK = 0x20;
inline constexpr size_t EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH = 0x40;
// A mask of the two notify bits, 0x20 | 0x40, that tells a notification from a PPI.
inline constexpr size_t EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES = 0x60;
// Must be set in the last descriptor of a list, as no count is passed and a reader would run on
// past the end. A list of one PPI has the flags 0x80000010.
inline constexpr size_t EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST = 0x80000000;

struct EFI_PEI_PPI_DESCRIPTOR {
  size_t Flags;
  // The descriptor only points to its GUID and interface, so both must last as long as the PPI can
  // be located.
  const EFI_GUID* Guid;
  const void* Ppi;
};
static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 24);

struct EFI_PEI_NOTIFY_DESCRIPTOR {
  size_t Flags;
  const EFI_GUID* Guid;
  // Receives the descriptor it was registered with, so one function can serve several GUIDs, and
  // the interface that was installed.
  EFI_STATUS (*Notify)(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR* descriptor, void* ppi);
};
static_assert(sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) == 24);

struct EFI_FV_FILE_INFO {
  EFI_GUID FileName;
  EFI_FV_FILETYPE FileType;
  EFI_FV_FILE_ATTRIBUTES FileAttributes;
  const void* Buffer;
  uint32_t BufferSize;
};
static_assert(sizeof(EFI_FV_FILE_INFO) == 40);

struct EFI_FV_FILE_INFO2 {
  EFI_GUID FileName;
  EFI_FV_FILETYPE FileType;
  EFI_FV_FILE_ATTRIBUTES FileAttributes;
  const void* Buffer;
  uint32_t BufferSize;
  // Fills what is padding in EFI_FV_FILE_INFO. Both structures therefore have 40 bytes, and their
  // size can't tell them apart.
  uint32_t AuthenticationStatus;
};
static_assert(sizeof(EFI_FV_FILE_INFO2) == 40);

struct EFI_FV_INFO {
  EFI_FVB_ATTRIBUTES_2 FvAttributes;
  EFI_GUID FvFormat;
  EFI_GUID FvName;
  const void* FvStart;
  uint64_t FvSize;
};
static_assert(sizeof(EFI_FV_INFO) == 56);

inline constexpr uint64_t PEI_SERVICES_SIGNATURE = "PEI SERV"_signature;
inline constexpr uint32_t PEI_SERVICES_REVISION = 0x00010046;

struct EFI_PEI_SERVICES {
  using Self = const EFI_PEI_SERVICES**;

  EFI_TABLE_HEADER Hdr;
  // Self is a pointer to the table pointer, which lets the core move the table by changing one
  // pointer. Call through it afresh instead of keeping the table's address, above all across the
  // move to permanent memory.
  EFI_STATUS (*InstallPpi)(Self self, const EFI_PEI_PPI_DESCRIPTOR* list);
  EFI_STATUS (*ReInstallPpi)(Self self, const EFI_PEI_PPI_DESCRIPTOR* old_ppi, const EFI_PEI_PPI_DESCRIPTOR* new_ppi);
  // Instances count from 0 among the PPIs with the same GUID.
  EFI_STATUS (*LocatePpi)(Self self, const EFI_GUID* guid, size_t instance, const EFI_PEI_PPI_DESCRIPTOR** descriptor,
                          void** ppi);
  EFI_STATUS (*NotifyPpi)(Self self, const EFI_PEI_NOTIFY_DESCRIPTOR* list);
  EFI_STATUS (*GetBootMode)(Self self, EFI_BOOT_MODE* mode);
  EFI_STATUS (*SetBootMode)(Self self, EFI_BOOT_MODE mode);
  EFI_STATUS (*GetHobList)(Self self, void** list);
  // The length includes the generic header, so the smallest useful value is 8.
  EFI_STATUS (*CreateHob)(Self self, uint16_t type, uint16_t length, void** hob);
  EFI_STATUS (*FfsFindNextVolume)(Self self, size_t instance, EFI_PEI_FV_HANDLE* volume);
  // The file handle goes both ways: null starts the search, and the handle found last continues
  // it.
  EFI_STATUS (*FfsFindNextFile)(Self self, EFI_FV_FILETYPE type, EFI_PEI_FV_HANDLE volume, EFI_PEI_FILE_HANDLE* file);
  EFI_STATUS (*FfsFindSectionData)(Self self, EFI_SECTION_TYPE type, EFI_PEI_FILE_HANDLE file, void** data);
  EFI_STATUS (*InstallPeiMemory)(Self self, EFI_PHYSICAL_ADDRESS base, uint64_t length);
  EFI_STATUS (*AllocatePages)(Self self, EFI_MEMORY_TYPE type, size_t pages, EFI_PHYSICAL_ADDRESS* address);
  // Pool memory lies in a hand-off block, so its 16-bit length limits a request to less than 64
  // KiB. The table has no service to free it.
  EFI_STATUS (*AllocatePool)(Self self, size_t size, void** buffer);
  void (*CopyMem)(void* destination, const void* source, size_t size);
  // The size comes before the value, the reverse of memset.
  void (*SetMem)(void* buffer, size_t size, uint8_t value);
  EFI_STATUS (*ReportStatusCode)(Self self, EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, uint32_t instance,
                                 const EFI_GUID* caller, const EFI_STATUS_CODE_DATA* data);
  EFI_STATUS (*ResetSystem)(Self self);
  const EFI_PEI_CPU_IO_PPI* CpuIo;
  const EFI_PEI_PCI_CFG2_PPI* PciCfg;
  EFI_STATUS (*FfsFindFileByName)(const EFI_GUID* name, EFI_PEI_FV_HANDLE volume, EFI_PEI_FILE_HANDLE* file);
  EFI_STATUS (*FfsGetFileInfo)(EFI_PEI_FILE_HANDLE file, EFI_FV_FILE_INFO* info);
  EFI_STATUS (*FfsGetVolumeInfo)(EFI_PEI_FV_HANDLE volume, EFI_FV_INFO* info);
  EFI_STATUS (*RegisterForShadow)(EFI_PEI_FILE_HANDLE file);
  // Adds to FfsFindSectionData a choice among several sections of the type, counted from 0, and
  // the authentication status of the one found.
  EFI_STATUS (*FindSectionData3)(Self self, EFI_SECTION_TYPE type, size_t instance, EFI_PEI_FILE_HANDLE file,
                                 void** data, uint32_t* authentication);
  EFI_STATUS (*FfsGetFileInfo2)(EFI_PEI_FILE_HANDLE file, EFI_FV_FILE_INFO2* info);
  void (*ResetSystem2)(EFI_RESET_TYPE type, EFI_STATUS status, size_t size, const void* data);
  EFI_STATUS (*FreePages)(Self self, EFI_PHYSICAL_ADDRESS address, size_t pages);
};
static_assert(sizeof(EFI_PEI_SERVICES) == 0xF8);

// What the reset code tells the PEI core.
struct EFI_SEC_PEI_HAND_OFF {
  uint16_t DataSize;
  void* BootFirmwareVolumeBase;
  size_t BootFirmwareVolumeSize;
  void* TemporaryRamBase;
  size_t TemporaryRamSize;
  // The PEI core's share of the temporary RAM above; the stack is another part of it, not further
  // memory.
  void* PeiTemporaryRamBase;
  size_t PeiTemporaryRamSize;
  void* StackBase;
  size_t StackSize;
};
static_assert(sizeof(EFI_SEC_PEI_HAND_OFF) == 72);

using EFI_PEI_CORE_ENTRY_POINT = void (*)(const EFI_SEC_PEI_HAND_OFF* hand_off, const EFI_PEI_PPI_DESCRIPTOR* list);
using EFI_PEIM_ENTRY_POINT2 = EFI_STATUS (*)(EFI_PEI_FILE_HANDLE file, const EFI_PEI_SERVICES** services);
