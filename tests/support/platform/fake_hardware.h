// The machine behind base/machine/hardware.h in a hosted build.
#pragma once

#include <deque>
#include <map>

#include "base/machine/guest.h"
#include "base/machine/hardware.h"

namespace lumvo::tests {

// The newest one alive is the machine. This one is a processor with nothing on its buses; a test overrides what it
// wants to play or to watch.
class FakeHardware {
 public:
  FakeHardware();
  FakeHardware(const FakeHardware&) = delete;
  FakeHardware& operator=(const FakeHardware&) = delete;
  virtual ~FakeHardware();

  static FakeHardware& Current();

  virtual uint32_t In(uint16_t /*port*/, size_t width) { return UINT32_MAX >> (32 - 8 * width); }
  virtual void Out(uint16_t /*port*/, size_t /*width*/, uint32_t /*value*/) {}
  virtual uint64_t ReadMapped(uint64_t /*address*/, size_t width) { return UINT64_MAX >> (64 - 8 * width); }
  virtual void WriteMapped(uint64_t /*address*/, size_t /*width*/, uint64_t /*value*/) {}
  virtual uint64_t ReadMsr(uint32_t index) { return msrs[index]; }
  virtual void WriteMsr(uint32_t index, uint64_t value) { msrs[index] = value; }
  virtual hardware::CpuidResult Cpuid(uint32_t leaf, uint32_t /*subleaf*/) { return cpuid[leaf]; }
  virtual void SetInterruptsEnabled(bool enabled) { interrupts_enabled = enabled; }
  virtual void WaitForInterrupt() { SetInterruptsEnabled(true); }
  virtual void Pause() {}
  virtual uint64_t ReadTimeStampCounter() { return ++time_stamp; }
  // RDRAND, which the processor has only if CPUID says so: first the failures, then the values, then a sequence of
  // its own.
  virtual std::optional<uint64_t> ReadRandomNumber();
  virtual uint32_t Pvalidate(uint64_t /*address*/, bool /*large_page*/, bool /*validate*/) { return 0; }
  virtual void CallOnNewStack(hardware::StackEntry entry, void* first, void* second) { entry(first, second); }

  // Sets or clears the CPUID bit of RDRAND.
  void SetRandomNumbers(bool present);

  // These end the program, unless a test expects them. An override of the last two must not return.
  virtual void Tdcall(hardware::TdcallRegisters& registers);
  virtual void Vmgexit();
  virtual void SpinForever();
  virtual void CallInProtectedMode(uint32_t entry);

  std::map<uint32_t, uint64_t> msrs;
  std::map<uint32_t, hardware::CpuidResult> cpuid;
  std::map<hardware::ControlRegister, uint64_t> control_registers;
  hardware::DescriptorTable idt{};
  hardware::DescriptorTable gdt{};
  uint16_t data_selector = 0;
  bool interrupts_enabled = false;
  uint64_t time_stamp = 0;
  size_t random_failures = 0;
  std::deque<uint64_t> random_numbers;
  size_t random_draws = 0;  // Answered or not.
  uint64_t xcr0 = 1;
  uint64_t stack_top = 0;  // The latest one asked for; the program stays on its own stack.
  size_t string_instructions = 0;
  size_t cache_write_backs = 0;
  GuestSecurityPage guest_page{};
  hardware::GuestCache guest_cache{};

 private:
  FakeHardware* previous_;
};

}  // namespace lumvo::tests
