// A machine with a TPM behind either interface, and a power-management timer that runs as it is read.
#pragma once

#include <deque>

#include "tests/support/pei/fake_qemu.h"

namespace lumvo::tests {

class FakeTpmMachine : public FakeQemu {
 public:
  using Message = std::vector<uint8_t>;

  // Values of the interface identifier.
  static constexpr uint32_t kTis = 0xFFFFFFFF, kFifo = 0x2100, kCrb = 0x4011;

  // The step of a command that the TPM never takes.
  enum class Silence { kNone, kLocality, kReady, kBurst, kEndOfCommand, kResponse, kResponseUntilCancelled };

  explicit FakeTpmMachine(uint32_t id);

  uint32_t In(uint16_t port, size_t width) override;
  uint64_t ReadMapped(uint64_t address, size_t width) override;
  void WriteMapped(uint64_t address, size_t width, uint64_t value) override;

  double SecondsPassed() const { return static_cast<double>(ticks_) / 3'579'545; }
  bool IsAtRest() const { return IsCrb() ? idle_ : fifo_.empty() && command_.empty(); }

  uint32_t interface_id;
  uint32_t capability = 0x30000000;
  bool present = true;
  Silence silence = Silence::kNone;
  std::deque<Message> responses;  // For the next commands; after them come plain successes of a TPM 2.0.
  std::vector<Message> commands;

 private:
  bool IsCrb() const { return (interface_id & 0xFF) == 0x11; }
  uint8_t FifoStatus() const;
  void WriteFifoRegister(uint64_t offset, uint64_t value);
  void WriteCrbRegister(uint64_t offset, uint64_t value);
  void Run();

  uint64_t ticks_ = 0;
  bool granted_ = false;
  bool idle_ = true;
  bool running_ = false;
  size_t burst_left_ = 0;
  Message command_;
  std::deque<uint8_t> fifo_;  // The response, with either interface.
};

}  // namespace lumvo::tests
