// Programs QEMU's flash unit. Each command, and each change between commands and reading, costs the host dearly, so
// bytes go a buffer at a time and the unit is left alone until something has to be written.
#include "firmware_core/runtime/command_flash.h"

#include <algorithm>

#include "base/containers/scope_exit.h"
#include "base/machine/io.h"
#include "firmware_core/runtime/phase.h"

namespace lumvo::firmware_core::runtime {
namespace {

enum Command : uint8_t {
  kProgramByte = 0x10,
  kEraseBlock = 0x20,
  kClearStatus = 0x50,
  kConfirm = 0xD0,
  kProgramBuffer = 0xE8,
  kReadArray = 0xFF,
};

constexpr uint8_t kStatusReady = 0x80;  // Any other bit is an error.
constexpr size_t kBufferSize = 256;     // A buffer may not cross a multiple of this.
constexpr size_t kMostStatusReads = 1'000'000;

}  // namespace

void CommandFlash::ConvertAddresses() { Convert(mapped_); }

bool CommandFlash::IsWritable() {
  if (!writable_) writable_ = Probe();
  return *writable_;
}

Result<void> CommandFlash::Program(size_t offset, Bytes bytes) {
  const ScopeExit finish([this] { ReturnToReading(); });
  while (!bytes.empty()) {
    const size_t size = std::min(bytes.size(), kBufferSize - offset % kBufferSize);
    TRY(ProgramBuffer(offset, bytes.first(size)));
    offset += size;
    bytes = bytes.subspan(size);
  }
  return {};
}

Result<void> CommandFlash::EraseBlock(size_t offset) {
  const ScopeExit finish([this] { ReturnToReading(); });
  Put(offset, kEraseBlock);
  Put(offset, kConfirm);
  return AwaitOutcome(offset);
}

void CommandFlash::Put(size_t offset, uint8_t value) const { WriteMmio<uint8_t>(AddressOf(&mapped_[offset]), value); }
uint8_t CommandFlash::Get(size_t offset) const { return ReadMmio<uint8_t>(AddressOf(&mapped_[offset])); }

// Programs a byte with the value that it has. Read-only flash reports an error, and a ROM just shows the byte again.
bool CommandFlash::Probe() const {
  const auto byte = std::ranges::find_if(mapped_, [](uint8_t value) { return value != kStatusReady; });
  if (byte == mapped_.end()) return false;
  const auto offset = static_cast<size_t>(byte - mapped_.begin());
  const uint8_t value = *byte;
  const ScopeExit finish([this] { ReturnToReading(); });
  Put(offset, kProgramByte);
  Put(offset, value);
  return Get(offset) == kStatusReady;
}

Result<void> CommandFlash::ProgramBuffer(size_t offset, Bytes bytes) const {
  Put(offset, kProgramBuffer);
  Put(offset, static_cast<uint8_t>(bytes.size() - 1));
  for (size_t index = 0; index < bytes.size(); ++index) Put(offset + index, bytes[index]);
  Put(offset, kConfirm);
  return AwaitOutcome(offset);
}

Result<void> CommandFlash::AwaitOutcome(size_t offset) const {
  uint8_t status = 0;
  for (size_t read = 0; read < kMostStatusReads && (status & kStatusReady) == 0; ++read) status = Get(offset);
  return status == kStatusReady ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

void CommandFlash::ReturnToReading() const {
  Put(0, kClearStatus);
  Put(0, kReadArray);
}

}  // namespace lumvo::firmware_core::runtime
