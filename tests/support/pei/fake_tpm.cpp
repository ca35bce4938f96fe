// The TPM's side of the registers. The numbers are written out, to be independent of the firmware's.
#include "tests/support/pei/fake_tpm.h"

#include <stdexcept>

namespace lumvo::tests {
namespace {

// Plays a TPM behind FIFO or CRB registers, as interface_id selects. Writes gather a command in
// command_; the start register makes Run record it and put the next response in fifo_, where reads
// find it. Access out of turn throws std::logic_error, and silence holds back one step so that the
// firmware's timeouts can be tried.
constexpr uint64_t kBase = 0xFED40000;
constexpr size_t kBurst = 7;

void Require(bool condition, const char* complaint) {
  if (!condition) throw std::logic_error(complaint);
}

}  // namespace

// The timer's base address; In answers at 0x608, eight above it.
FakeTpmMachine::FakeTpmMachine(uint32_t id) : interface_id(id) { PciRegister(0x1F, 0, 0x40) = 0x600; }

// It begins just below its wrap, and a wait of 30 microseconds takes two readings.
uint32_t FakeTpmMachine::In(uint16_t port, size_t width) {
  if (port != 0x608) return FakeQemu::In(port, width);
  // The readings are 0xFFFF6D, 0xFFFFDA, then 0x000047 after the wrap. Only the result is masked,
  // so SecondsPassed goes on growing.
  return (0xFFFF00 + (ticks_ += 109)) & 0xFFFFFF;
}

uint8_t FakeTpmMachine::FifoStatus() const {
  if (silence == Silence::kReady) return 0x80;
  if (!fifo_.empty()) return 0x90;
  if (command_.empty()) return running_ ? 0x80 : 0xC0;
  // The command's length is big-endian in bytes 2 to 5. Until that many bytes have come, the
  // status asks for more.
  const bool whole = command_.size() >= 10 && command_.size() == std::byteswap(Load<uint32_t>(command_, 2));
  return whole && silence != Silence::kEndOfCommand ? 0x80 : 0x88;
}

uint64_t FakeTpmMachine::ReadMapped(uint64_t address, size_t width) {
  const uint64_t offset = address - kBase;
  Require(offset < 0x1000, "a read outside the registers of locality 0");
  if (!present) return FakeHardware::ReadMapped(address, width);
  switch (offset) {
    case 0x00: return granted_ ? 0xA0 : 0x80;
    case 0x0C: return granted_;
    case 0x14: return capability;
    case 0x18: return FifoStatus();
    // Reading the count is what grants the burst, so a command of 10 bytes needs two readings, for
    // 7 bytes and for 3.
    case 0x19: return burst_left_ = silence == Silence::kBurst ? 0 : kBurst;
    case 0x24: {
      Require(burst_left_-- != 0, "a read beyond the burst");
      if (fifo_.empty()) return 0xFF;
      const uint8_t byte = fifo_.front();
      fifo_.pop_front();
      return byte;
    }
    case 0x30: return interface_id;
    case 0x44: return idle_ ? 2 : 0;
    case 0x4C: return running_;
    default: return offset >= 0x80 && offset - 0x80 < fifo_.size() ? fifo_[offset - 0x80] : 0;
  }
}

void FakeTpmMachine::WriteMapped(uint64_t address, size_t /*width*/, uint64_t value) {
  const uint64_t offset = address - kBase;
  Require(offset < 0x1000, "a write outside the registers of locality 0");
  // Stored first, since the start of a CRB command checks the buffer addresses written earlier.
  mapped[address] = value;
  if (IsCrb() ? offset == 0x08 && value == 1 : offset == 0 && value == 2) {
    granted_ = silence != Silence::kLocality;
    return;
  }
  Require(granted_, "a command without the locality");
  IsCrb() ? WriteCrbRegister(offset, value) : WriteFifoRegister(offset, value);
}

void FakeTpmMachine::WriteFifoRegister(uint64_t offset, uint64_t value) {
  if (offset == 0x24) {
    Require(burst_left_-- != 0, "a write beyond the burst");
    command_.push_back(static_cast<uint8_t>(value));
  } else if (value == 0x40) {
    command_.clear();
    fifo_.clear();
  } else if (value == 0x20 || value == 0x01000000) {
    // 0x20 starts the command and 0x01000000 cancels it. With kResponseUntilCancelled the command
    // stays in command_ until the cancel lets Run answer it.
    running_ = silence == Silence::kResponse || (silence == Silence::kResponseUntilCancelled && value == 0x20);
    if (!running_) Run();
  }
}

void FakeTpmMachine::WriteCrbRegister(uint64_t offset, uint64_t value) {
  if (offset == 0x40) {
    idle_ = value == 2 || silence == Silence::kReady;
  } else if (offset >= 0x80) {
    // Cuts off whatever lay at or beyond this byte, so a command must be written in ascending
    // order, and a write at 0x80 begins a new one.
    command_.resize(offset - 0x80);
    command_.push_back(static_cast<uint8_t>(value));
  } else if ((offset == 0x4C || offset == 0x48) && value == 1) {
    Require(!idle_ && mapped[kBase + 0x5C] == kBase + 0x80 && mapped[kBase + 0x68] == kBase + 0x80,
            "not ready to start");
    running_ = silence == Silence::kResponse || (silence == Silence::kResponseUntilCancelled && offset == 0x4C);
    if (!running_) Run();
  }
}

void FakeTpmMachine::Run() {
  commands.push_back(std::exchange(command_, {}));
  if (responses.empty()) responses.push_back({0x80, 1, 0, 0, 0, 10, 0, 0, 0, 0});
  fifo_.assign_range(responses.front());
  responses.pop_front();
}

}  // namespace lumvo::tests
