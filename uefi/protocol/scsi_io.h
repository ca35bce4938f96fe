// SCSI I/O: one logical unit behind a SCSI channel, as the SCSI bus gives it to the drivers above.
#pragma once

#include "uefi/types.h"

inline constexpr uint8_t EFI_SCSI_IO_TYPE_DISK = 0x00;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_TAPE = 0x01;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_PRINTER = 0x02;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_PROCESSOR = 0x03;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_WORM = 0x04;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_CDROM = 0x05;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_SCANNER = 0x06;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_OPTICAL = 0x07;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_MEDIUMCHANGER = 0x08;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_COMMUNICATION = 0x09;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_RAID = 0x0C;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_SES = 0x0D;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_RBC = 0x0E;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_OCRW = 0x0F;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_BRIDGE = 0x10;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_OSD = 0x11;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_RESERVED = 0x12;
inline constexpr uint8_t EFI_SCSI_IO_TYPE_UNKNOWN = 0x1F;

inline constexpr uint8_t EFI_SCSI_IO_DATA_DIRECTION_READ = 0;
inline constexpr uint8_t EFI_SCSI_IO_DATA_DIRECTION_WRITE = 1;
inline constexpr uint8_t EFI_SCSI_IO_DATA_DIRECTION_BIDIRECTIONAL = 2;

inline constexpr uint8_t EFI_SCSI_IO_STATUS_TARGET_GOOD = 0x00;
inline constexpr uint8_t EFI_SCSI_IO_STATUS_TARGET_CHECK_CONDITION = 0x02;
inline constexpr uint8_t EFI_SCSI_IO_STATUS_TARGET_CONDITION_MET = 0x04;
inline constexpr uint8_t EFI_SCSI_IO_STATUS_TARGET_BUSY = 0x08;
inline constexpr uint8_t EFI_SCSI_IO_STATUS_TARGET_INTERMEDIATE = 0x10;
inline constexpr uint8_t EFI_SCSI_IO_STATUS_TARGET_INTERMEDIATE_CONDITION_MET = 0x14;
inline constexpr uint8_t EFI_SCSI_IO_STATUS_TARGET_RESERVATION_CONFLICT = 0x18;
inline constexpr uint8_t EFI_SCSI_IO_STATUS_TARGET_COMMAND_TERMINATED = 0x22;
inline constexpr uint8_t EFI_SCSI_IO_STATUS_TARGET_QUEUE_FULL = 0x28;

struct EFI_SCSI_IO_SCSI_REQUEST_PACKET {
  uint64_t Timeout;  // In units of 100 ns; 0 waits without limit.
  void* InDataBuffer;
  void* OutDataBuffer;
  void* SenseData;
  void* Cdb;
  uint32_t InTransferLength;
  uint32_t OutTransferLength;
  uint8_t CdbLength;
  uint8_t DataDirection;
  uint8_t HostAdapterStatus;
  uint8_t TargetStatus;
  uint8_t SenseDataLength;
};
static_assert(sizeof(EFI_SCSI_IO_SCSI_REQUEST_PACKET) == 56);

struct EFI_SCSI_IO_PROTOCOL {
  static constexpr EFI_GUID kGuid = "932F47E6-2362-4002-803E-3CD54B138F85"_guid;

  EFI_STATUS (*GetDeviceType)(EFI_SCSI_IO_PROTOCOL* self, uint8_t* device_type);
  EFI_STATUS (*GetDeviceLocation)(EFI_SCSI_IO_PROTOCOL* self, uint8_t** target, uint64_t* lun);
  EFI_STATUS (*ResetBus)(EFI_SCSI_IO_PROTOCOL* self);
  EFI_STATUS (*ResetDevice)(EFI_SCSI_IO_PROTOCOL* self);
  EFI_STATUS (*ExecuteScsiCommand)(EFI_SCSI_IO_PROTOCOL* self, EFI_SCSI_IO_SCSI_REQUEST_PACKET* packet,
                                   EFI_EVENT event);
  uint32_t IoAlign;
};
static_assert(sizeof(EFI_SCSI_IO_PROTOCOL) == 48);
