// QEMU's fw_cfg device, through which the host passes settings and tables: numbered items, some of which a directory
// names as files. It needs no firmware services. PEI modules get one from ProbeFwCfgEarly, DXE images from
// InitFwCfgAccess.
#pragma once

#include "base/text/text.h"

struct DmaRemapProtocol;

namespace lumvo::inline base {

// Every field of this record and the next is big-endian.
struct FwCfgFileEntry {
  uint32_t size;
  uint16_t item;
  uint16_t reserved;
  char name[56];
};
static_assert(sizeof(FwCfgFileEntry) == 64);

struct FwCfgDmaRecord {
  static constexpr uint32_t kError = 0x01;
  static constexpr uint32_t kRead = 0x02;
  static constexpr uint32_t kSkip = 0x04;
  static constexpr uint32_t kSelect = 0x08;
  static constexpr uint32_t kWrite = 0x10;

  // The bits of the control field that first select an item.
  static constexpr uint32_t Selecting(uint16_t item) { return uint32_t{item} << 16 | kSelect; }
  static constexpr FwCfgDmaRecord For(uint32_t control, uint32_t length, uint64_t address) {
    return {std::byteswap(control), std::byteswap(length), std::byteswap(address)};
  }

  uint32_t control;  // The device clears all but kError when it is done.
  uint32_t length;
  uint64_t address;
};
static_assert(sizeof(FwCfgDmaRecord) == 16);

struct FwCfgFile {
  uint16_t item;
  uint32_t size;
};

// Reads go on where the last one ended; selecting an item starts at its beginning. Nothing else may use the device
// in between.
class FwCfg {
 public:
  static constexpr uint16_t kBootCpuCountItem = 0x05;
  // A write of the low half of a record's address starts its transfer.
  static constexpr uint16_t kDmaAddressHighPort = 0x514;
  static constexpr uint16_t kDmaAddressLowPort = 0x518;

  struct Features {
    bool present = false;
    bool dma = false;
  };
  // Asks the device, through its ports alone.
  static Features Probe();

  constexpr FwCfg() = default;
  // A confidential guest can use DMA only through `remap`.
  explicit constexpr FwCfg(Features features, DmaRemapProtocol* remap = nullptr) : features_(features), remap_(remap) {}

  bool IsPresent() const { return features_.present; }

  void Select(uint16_t item) const;
  // Without the device (EFI_UNSUPPORTED), or when it reports an error (EFI_DEVICE_ERROR), the buffer is zeroed.
  Result<void> Read(MutableBytes buffer) const;
  Result<void> Skip(uint64_t size) const;
  // Only with DMA, and not in a confidential guest: otherwise EFI_UNSUPPORTED.
  Result<void> Write(Bytes bytes) const;

  template <PlainData T>
  Result<T> Read() const {
    T value;
    TRY(Read(MutableBytesOf(value)));
    return value;
  }

  // EFI_UNSUPPORTED without the device, EFI_NOT_FOUND without the file.
  Result<FwCfgFile> Find(AsciiText name) const;
  // Finds and selects a file, and gives its size.
  Result<uint32_t> Open(AsciiText name) const;

  // The next three give EFI_PROTOCOL_ERROR for a file that is not what they expect.

  // A file of exactly this size.
  template <PlainData T>
  Result<T> ReadFileAs(AsciiText name) const {
    if (TRY(Open(name)) != sizeof(T)) return EFI_PROTOCOL_ERROR;
    return Read<T>();
  }
  // A text that fits the buffer with its terminator; the view leaves that out.
  Result<AsciiText> ReadTextFile(AsciiText name, std::span<char> buffer) const;
  // A word such as "yes", "Disabled" or "1".
  Result<bool> ReadBoolean(AsciiText name) const;

 private:
  Result<void> RunDma(uint32_t control, MutableBytes buffer, uint32_t length) const;

  Features features_;
  DmaRemapProtocol* remap_ = nullptr;
};

// Without one LF or CR LF at its end.
AsciiText StripTrailingNewline(AsciiText text);

}  // namespace lumvo::inline base
