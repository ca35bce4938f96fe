// QEMU's flash unit: memory when it is read, and programmed through the command set of the Common Flash Interface.
#pragma once

#include <optional>

#include "firmware_core/runtime/flash.h"

namespace lumvo::firmware_core::runtime {

class CommandFlash final : public Flash {
 public:
  void Attach(MutableBytes mapped) { mapped_ = mapped; }
  void ConvertAddresses();

  Bytes Contents() override { return mapped_; }
  bool IsWritable() override;
  Result<void> Program(size_t offset, Bytes bytes) override;
  Result<void> EraseBlock(size_t offset) override;

 private:
  void Put(size_t offset, uint8_t value) const;
  uint8_t Get(size_t offset) const;
  bool Probe() const;
  Result<void> ProgramBuffer(size_t offset, Bytes bytes) const;
  Result<void> AwaitOutcome(size_t offset) const;
  void ReturnToReading() const;

  MutableBytes mapped_;
  std::optional<bool> writable_;
};

}  // namespace lumvo::firmware_core::runtime
