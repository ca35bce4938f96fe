// The variable flash of a hosted machine: it obeys the rules of real flash, and its power can be cut.
#pragma once

#include <optional>
#include <vector>

#include "firmware_core/runtime/store_format.h"
#include "tests/support/hosted/core_entry.h"

namespace lumvo::tests {

class FakeFlash final : public runtime::Flash {
 public:
  FakeFlash() { runtime::FormatEmptyStore(bytes); }

  Bytes Contents() override { return bytes; }
  bool IsWritable() override { return writable; }

  Result<void> Program(size_t offset, Bytes data) override {
    for (const uint8_t byte : data.first(BytesThatSucceed(data.size()))) bytes.at(offset++) &= byte;
    return Outcome();
  }

  Result<void> EraseBlock(size_t offset) override {
    MemoryFill(MutableBytes(bytes).subspan(offset, BytesThatSucceed(runtime::kFlashBlockSize)), kErasedFlashByte);
    return Outcome();
  }

  std::vector<uint8_t> bytes = std::vector<uint8_t>(kVariableFlashArea.size);
  bool writable = true;
  size_t operations = 0;

  // The operation with this number, counted from 1, gets only so far; it fails, and so do all after it.
  std::optional<size_t> power_cut_at;
  double part_done_at_cut = 0.5;

 private:
  size_t BytesThatSucceed(size_t size) {
    if (++operations == power_cut_at) return static_cast<size_t>(static_cast<double>(size) * part_done_at_cut);
    return Outcome() ? size : 0;
  }

  Result<void> Outcome() const { return power_cut_at && operations >= *power_cut_at ? EFI_DEVICE_ERROR : EFI_SUCCESS; }
};

}  // namespace lumvo::tests
