// Serial I/O: a byte stream with a line's rate, framing and control signals.
#pragma once

#include "uefi/types.h"

inline constexpr uint32_t EFI_SERIAL_IO_PROTOCOL_REVISION = 0x00010000;

enum EFI_PARITY_TYPE : uint32_t { DefaultParity, NoParity, EvenParity, OddParity, MarkParity, SpaceParity };
enum EFI_STOP_BITS_TYPE : uint32_t { DefaultStopBits, OneStopBit, OneFiveStopBits, TwoStopBits };

inline constexpr uint32_t EFI_SERIAL_DATA_TERMINAL_READY = 0x0001;
inline constexpr uint32_t EFI_SERIAL_REQUEST_TO_SEND = 0x0002;
inline constexpr uint32_t EFI_SERIAL_CLEAR_TO_SEND = 0x0010;
inline constexpr uint32_t EFI_SERIAL_DATA_SET_READY = 0x0020;
inline constexpr uint32_t EFI_SERIAL_RING_INDICATE = 0x0040;
inline constexpr uint32_t EFI_SERIAL_CARRIER_DETECT = 0x0080;
inline constexpr uint32_t EFI_SERIAL_INPUT_BUFFER_EMPTY = 0x0100;
inline constexpr uint32_t EFI_SERIAL_OUTPUT_BUFFER_EMPTY = 0x0200;
inline constexpr uint32_t EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE = 0x1000;
inline constexpr uint32_t EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE = 0x2000;
inline constexpr uint32_t EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE = 0x4000;

struct SERIAL_IO_MODE {
  uint32_t ControlMask;
  uint32_t Timeout;  // Microseconds for each byte.
  uint64_t BaudRate;
  uint32_t ReceiveFifoDepth;
  uint32_t DataBits;
  uint32_t Parity;
  uint32_t StopBits;
};
static_assert(sizeof(SERIAL_IO_MODE) == 32);

struct EFI_SERIAL_IO_PROTOCOL {
  static constexpr EFI_GUID kGuid = "BB25CF6F-F1D4-11D2-9A0C-0090273FC1FD"_guid;

  uint32_t Revision;
  EFI_STATUS (*Reset)(EFI_SERIAL_IO_PROTOCOL* self);
  EFI_STATUS (*SetAttributes)(EFI_SERIAL_IO_PROTOCOL* self, uint64_t baud_rate, uint32_t receive_fifo_depth,
                              uint32_t timeout, EFI_PARITY_TYPE parity, uint8_t data_bits,
                              EFI_STOP_BITS_TYPE stop_bits);
  EFI_STATUS (*SetControl)(EFI_SERIAL_IO_PROTOCOL* self, uint32_t control);
  EFI_STATUS (*GetControl)(EFI_SERIAL_IO_PROTOCOL* self, uint32_t* control);
  EFI_STATUS (*Write)(EFI_SERIAL_IO_PROTOCOL* self, size_t* size, const void* buffer);
  EFI_STATUS (*Read)(EFI_SERIAL_IO_PROTOCOL* self, size_t* size, void* buffer);
  SERIAL_IO_MODE* Mode;
};
static_assert(sizeof(EFI_SERIAL_IO_PROTOCOL) == 64);
