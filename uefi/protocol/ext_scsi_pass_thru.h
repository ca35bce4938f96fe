// Extended SCSI pass-through: sends SCSI requests to the targets and logical units behind a SCSI channel.
#pragma once

#include "uefi/protocol/device_path.h"
#include "uefi/types.h"

inline constexpr size_t TARGET_MAX_BYTES = 0x10;

inline constexpr uint32_t EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_PHYSICAL = 0x0001;
inline constexpr uint32_t EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL = 0x0002;
inline constexpr uint32_t EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_NONBLOCKIO = 0x0004;

struct EFI_EXT_SCSI_PASS_THRU_MODE {
  uint32_t AdapterId;
  uint32_t Attributes;
  uint32_t IoAlign;
};
static_assert(sizeof(EFI_EXT_SCSI_PASS_THRU_MODE) == 12);

inline constexpr uint8_t EFI_EXT_SCSI_DATA_DIRECTION_READ = 0;
inline constexpr uint8_t EFI_EXT_SCSI_DATA_DIRECTION_WRITE = 1;
inline constexpr uint8_t EFI_EXT_SCSI_DATA_DIRECTION_BIDIRECTIONAL = 2;

inline constexpr uint8_t EFI_EXT_SCSI_STATUS_HOST_ADAPTER_OK = 0x00;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_HOST_ADAPTER_TIMEOUT_COMMAND = 0x09;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_HOST_ADAPTER_TIMEOUT = 0x0B;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_HOST_ADAPTER_MESSAGE_REJECT = 0x0D;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_HOST_ADAPTER_BUS_RESET = 0x0E;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_HOST_ADAPTER_PARITY_ERROR = 0x0F;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_HOST_ADAPTER_REQUEST_SENSE_FAILED = 0x10;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_HOST_ADAPTER_SELECTION_TIMEOUT = 0x11;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_HOST_ADAPTER_DATA_OVERRUN_UNDERRUN = 0x12;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_HOST_ADAPTER_BUS_FREE = 0x13;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_HOST_ADAPTER_PHASE_ERROR = 0x14;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_HOST_ADAPTER_OTHER = 0x7F;

inline constexpr uint8_t EFI_EXT_SCSI_STATUS_TARGET_GOOD = 0x00;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_TARGET_CHECK_CONDITION = 0x02;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_TARGET_CONDITION_MET = 0x04;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_TARGET_BUSY = 0x08;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_TARGET_INTERMEDIATE = 0x10;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_TARGET_INTERMEDIATE_CONDITION_MET = 0x14;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_TARGET_RESERVATION_CONFLICT = 0x18;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_TARGET_TASK_SET_FULL = 0x28;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_TARGET_ACA_ACTIVE = 0x30;
inline constexpr uint8_t EFI_EXT_SCSI_STATUS_TARGET_TASK_ABORTED = 0x40;

struct EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET {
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
static_assert(sizeof(EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET) == 56);

struct EFI_EXT_SCSI_PASS_THRU_PROTOCOL {
  static constexpr EFI_GUID kGuid = "143B7632-B81B-4CB7-ABD3-B625A5B9BFFE"_guid;

  EFI_EXT_SCSI_PASS_THRU_MODE* Mode;
  EFI_STATUS (*PassThru)(EFI_EXT_SCSI_PASS_THRU_PROTOCOL* self, uint8_t* target, uint64_t lun,
                         EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET* packet, EFI_EVENT event);
  // A target of all 0xFF starts the walk.
  EFI_STATUS (*GetNextTargetLun)(EFI_EXT_SCSI_PASS_THRU_PROTOCOL* self, uint8_t** target, uint64_t* lun);
  EFI_STATUS (*BuildDevicePath)(EFI_EXT_SCSI_PASS_THRU_PROTOCOL* self, uint8_t* target, uint64_t lun,
                                EFI_DEVICE_PATH_PROTOCOL** device_path);
  EFI_STATUS (*GetTargetLun)(EFI_EXT_SCSI_PASS_THRU_PROTOCOL* self, EFI_DEVICE_PATH_PROTOCOL* device_path,
                             uint8_t** target, uint64_t* lun);
  EFI_STATUS (*ResetChannel)(EFI_EXT_SCSI_PASS_THRU_PROTOCOL* self);
  EFI_STATUS (*ResetTargetLun)(EFI_EXT_SCSI_PASS_THRU_PROTOCOL* self, uint8_t* target, uint64_t lun);
  EFI_STATUS (*GetNextTarget)(EFI_EXT_SCSI_PASS_THRU_PROTOCOL* self, uint8_t** target);
};
static_assert(sizeof(EFI_EXT_SCSI_PASS_THRU_PROTOCOL) == 64);
