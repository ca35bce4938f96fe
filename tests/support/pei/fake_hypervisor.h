// The hosts of confidential guests. Each fails the test when the guest breaks the protocol.
#pragma once

#include <functional>
#include <set>

#include "pei/lib/ghcb.h"
#include "tests/support/pei/fake_qemu.h"

namespace lumvo::tests {

// An exit as the host sees it: the registers are those that the guest marked valid, by their offsets.
struct SevExit {
  uint64_t code;
  uint64_t information1;
  uint64_t information2;
  std::map<unsigned, uint64_t> registers;

  friend bool operator==(const SevExit&, const SevExit&) = default;
};
void PrintTo(const SevExit& exit, std::ostream* stream);

class FakeSevHost : public FakeQemu {
 public:
  static constexpr uint64_t kCBit = Bit(47);
  static constexpr uint64_t kSev = 1, kSevEs = 3, kSevSnp = 7;
  static constexpr uint64_t kFeatures = 0x13;
  static constexpr unsigned kRax = 0x1F8, kRcx = 0x308, kRdx = 0x310, kRbx = 0x318;

  explicit FakeSevHost(uint64_t status);

  bool IsShared(uint64_t address);
  bool IsValidated(uint64_t address) const { return validated_[address / EFI_PAGE_SIZE]; }
  // Marks a field of the GHCB as the host's answer.
  static void Answer(pei::Ghcb& ghcb, unsigned offset, uint64_t value);

  void Vmgexit() override;
  uint32_t Pvalidate(uint64_t address, bool large_page, bool validate) override;

  std::vector<SevExit> exits;
  std::map<unsigned, uint64_t> answers;                           // The registers that every exit gets back.
  std::function<void(pei::Ghcb&, const SevExit&)> before_return;  // May change the answer in any way.
  size_t entries_per_exit = SIZE_MAX;
  bool backs_with_small_pages = false;
  bool refuses_registration = false;
  bool terminated = false;

 private:
  void ServeGhcb(pei::Ghcb& ghcb);
  void ChangePageStates(pei::Ghcb& ghcb);

  bool snp_;
  uint64_t registered_ghcb_ = kResetGhcbArea.base;
  std::vector<bool> private_;
  std::vector<bool> validated_;
};

// An SEV guest's pool of table pages is a global of its module, which would outlive the fake machine. So a boot that
// edits page tables gets a process of its own.
void InNewProcess(const std::function<void()>& boot);

// Its devices are reached through calls only.
class FakeTdxHost : public FakeQemu {
 public:
  static constexpr uint64_t kSharedBit = Bit(47);
  using Call = std::array<uint64_t, 5>;  // The function and its four inputs.

  FakeTdxHost();

  void Tdcall(hardware::TdcallRegisters& registers) override;
  uint32_t In(uint16_t port, size_t width) override;
  void Out(uint16_t port, size_t width, uint32_t value) override;
  uint64_t ReadMapped(uint64_t address, size_t width) override;
  void WriteMapped(uint64_t address, size_t width, uint64_t value) override;
  void WriteMsr(uint32_t index, uint64_t value) override;

  std::vector<Call> calls;
  std::optional<hardware::TdcallRegisters> exception_information;
  std::set<uint64_t> refused_functions;

 private:
  void ServeCall(hardware::TdcallRegisters& registers);
};

}  // namespace lumvo::tests
