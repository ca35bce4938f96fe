// The basic header segment that begins every iSCSI PDU: 48 bytes of big-endian fields. Data segments follow it,
// padded to a multiple of 4; no digests are negotiated, so none are sent or expected.
#pragma once

#include <array>

#include "base/memory/bytes.h"

namespace lumvo::network::iscsi {

inline constexpr size_t kBasicHeaderSize = 48;
inline constexpr size_t kSegmentAlignment = 4;

// Initiator op-codes.
inline constexpr uint8_t kOpScsiCommand = 0x01;
inline constexpr uint8_t kOpLoginRequest = 0x03;
inline constexpr uint8_t kOpScsiDataOut = 0x05;
// Target op-codes.
inline constexpr uint8_t kOpNopIn = 0x20;
inline constexpr uint8_t kOpScsiResponse = 0x21;
inline constexpr uint8_t kOpLoginResponse = 0x23;
inline constexpr uint8_t kOpTextResponse = 0x24;
inline constexpr uint8_t kOpScsiDataIn = 0x25;
inline constexpr uint8_t kOpReadyToTransfer = 0x31;
inline constexpr uint8_t kOpAsynchronousMessage = 0x32;
inline constexpr uint8_t kOpFirstVendor = 0x3C;
inline constexpr uint8_t kOpLastVendor = 0x3E;
inline constexpr uint8_t kOpReject = 0x3F;

inline constexpr uint8_t kOpcodeMask = 0x3F;
inline constexpr uint8_t kImmediateBit = 0x40;
inline constexpr uint8_t kFinalBit = 0x80;

// Field offsets shared by most PDUs.
inline constexpr size_t kFlagsOffset = 1;
inline constexpr size_t kAhsLengthOffset = 4;
inline constexpr size_t kDataLengthOffset = 5;
inline constexpr size_t kLunOffset = 8;
inline constexpr size_t kTaskTagOffset = 16;
inline constexpr size_t kStatSnOffset = 24;
inline constexpr size_t kExpCmdSnOffset = 28;
inline constexpr size_t kMaxCmdSnOffset = 32;

inline constexpr uint32_t kReservedTag = 0xFFFFFFFF;

class BasicHeader {
 public:
  uint8_t Opcode() const { return bytes_[0] & kOpcodeMask; }
  uint8_t Byte(size_t offset) const { return bytes_[offset]; }
  uint16_t Read16(size_t offset) const { return std::byteswap(Load<uint16_t>(bytes_, offset)); }
  uint32_t Read32(size_t offset) const { return std::byteswap(Load<uint32_t>(bytes_, offset)); }
  uint32_t DataLength() const {
    return uint32_t{bytes_[kDataLengthOffset]} << 16 | uint32_t{bytes_[kDataLengthOffset + 1]} << 8 |
           bytes_[kDataLengthOffset + 2];
  }

  void SetByte(size_t offset, uint8_t value) { bytes_[offset] = value; }
  void Write16(size_t offset, uint16_t value) { Store(MutableBytes(bytes_), offset, std::byteswap(value)); }
  void Write32(size_t offset, uint32_t value) { Store(MutableBytes(bytes_), offset, std::byteswap(value)); }
  void SetDataLength(uint32_t length) {
    bytes_[kDataLengthOffset] = uint8_t(length >> 16);
    bytes_[kDataLengthOffset + 1] = uint8_t(length >> 8);
    bytes_[kDataLengthOffset + 2] = uint8_t(length);
  }
  void SetBytes(size_t offset, Bytes value) { MemoryMove(MutableBytes(bytes_).subspan(offset), value); }
  Bytes BytesAt(size_t offset, size_t size) const { return Bytes(bytes_).subspan(offset, size); }

  MutableBytes Raw() { return bytes_; }
  Bytes Raw() const { return bytes_; }

 private:
  std::array<uint8_t, kBasicHeaderSize> bytes_{};
};

// The zero bytes that bring a segment of this length to the next multiple of 4.
constexpr size_t PaddingOf(uint64_t length) {
  return (kSegmentAlignment - length % kSegmentAlignment) % kSegmentAlignment;
}
inline constexpr std::array<uint8_t, kSegmentAlignment> kPadding{};

}  // namespace lumvo::network::iscsi
