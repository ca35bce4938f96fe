// base/machine/hardware.h for Linux: every call goes to the current fake.
#include "tests/support/platform/fake_hardware.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/machine/processor.h"

namespace lumvo::tests {
namespace {

// Implements the firmware's hardware functions by handing each to the fake that current points to,
// or to its plain fields. Fakes form a stack through previous_: a new one takes over and its
// destructor restores the one before. Operations that a bare processor cannot play abort the
// program unless overridden, and so does a return from those that must not return.
FakeHardware* current = nullptr;
// The bottom of the stack. Its constructor makes it current, so hardware calls have a target even
// when a test has made no fake.
FakeHardware bare_processor;

constexpr uint32_t kEcxRandomNumbers = 1u << 30;

[[noreturn]] void Die(const char* reason) {
  std::fprintf(stderr, "%s\n", reason);
  std::abort();
}

}  // namespace

FakeHardware::FakeHardware() : previous_(std::exchange(current, this)) {}
// Fakes must die in the reverse order of their making. Were an older one to go first, the newer
// would lose its place while alive and later restore a dangling pointer.
FakeHardware::~FakeHardware() { current = previous_; }
FakeHardware& FakeHardware::Current() { return *current; }

void FakeHardware::SetRandomNumbers(bool present) {
  uint32_t& features = cpuid[kCpuidFeatures].ecx;
  features = present ? features | kEcxRandomNumbers : features & ~kEcxRandomNumbers;
}

std::optional<uint64_t> FakeHardware::ReadRandomNumber() {
  if ((cpuid[kCpuidFeatures].ecx & kEcxRandomNumbers) == 0) Die("RDRAND on a processor without it");
  // Counts failures and queued numbers too, and the fallback below multiplies by it. After one
  // failure and one queued number, the third draw gives 4 times the constant. The constant is odd,
  // so the products do not repeat before the counter itself wraps.
  ++random_draws;
  if (random_failures > 0) {
    --random_failures;
    return std::nullopt;
  }
  if (!random_numbers.empty()) {
    const uint64_t number = random_numbers.front();
    random_numbers.pop_front();
    return number;
  }
  // Distinct and well spread, so that no check for a stuck generator trips.
  return (random_draws + 1) * 0x9E3779B97F4A7C15;
}

void FakeHardware::Tdcall(hardware::TdcallRegisters&) { Die("TDCALL on a machine that is no TDX guest"); }
void FakeHardware::Vmgexit() { Die("VMGEXIT on a machine that is no SEV-ES guest"); }
void FakeHardware::SpinForever() { Die("The firmware stopped the machine"); }
void FakeHardware::CallInProtectedMode(uint32_t) { Die("The firmware left long mode"); }

}  // namespace lumvo::tests

namespace lumvo::inline base::hardware {

using tests::current;

uint32_t In(uint16_t port, size_t width) { return current->In(port, width); }
void Out(uint16_t port, size_t width, uint32_t value) { current->Out(port, width, value); }

void InString(uint16_t port, size_t width, void* elements, size_t count) {
  // One instruction, whatever the count. The elements still pass through In one by one, so an
  // override sees each of them.
  ++current->string_instructions;
  for (size_t index = 0; index < count; ++index) {
    const uint32_t value = In(port, width);
    std::memcpy(static_cast<uint8_t*>(elements) + index * width, &value, width);
  }
}

void OutString(uint16_t port, size_t width, const void* elements, size_t count) {
  ++current->string_instructions;
  for (size_t index = 0; index < count; ++index) {
    // Cleared because the copy fills only the low width bytes.
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(elements) + index * width, width);
    Out(port, width, value);
  }
}

uint64_t ReadMapped(uint64_t address, size_t width) { return current->ReadMapped(address, width); }
void WriteMapped(uint64_t address, size_t width, uint64_t value) { current->WriteMapped(address, width, value); }
uint64_t ReadModelSpecificRegister(uint32_t index) { return current->ReadMsr(index); }
void WriteModelSpecificRegister(uint32_t index, uint64_t value) { current->WriteMsr(index, value); }
CpuidResult QueryCpuid(uint32_t leaf, uint32_t subleaf) { return current->Cpuid(leaf, subleaf); }
uint64_t ReadControlRegister(ControlRegister which) { return current->control_registers[which]; }
// Takes effect at once for whoever reads the map, such as a page walk that starts from CR3.
void WriteControlRegister(ControlRegister which, uint64_t value) { current->control_registers[which] = value; }
DescriptorTable ReadIdtRegister() { return current->idt; }
void WriteIdtRegister(DescriptorTable table) { current->idt = table; }
DescriptorTable ReadGdtRegister() { return current->gdt; }
void WriteGdtRegister(DescriptorTable table) { current->gdt = table; }
bool InterruptsEnabled() { return current->interrupts_enabled; }
void SetInterruptsEnabled(bool enabled) { current->SetInterruptsEnabled(enabled); }
void WaitForInterrupt() { current->WaitForInterrupt(); }
void Pause() { current->Pause(); }
void WriteBackAndInvalidateCaches() { ++current->cache_write_backs; }
void FlushCacheLine(uint64_t /*address*/) {}
uint16_t ReadCodeSelector() { return 0x38; }
void LoadDataSegments(uint16_t selector) { current->data_selector = selector; }
uint64_t ReadXcr0() { return current->xcr0; }
ExceptionEntries LocateExceptionEntries() { return {}; }
void Vmgexit() { current->Vmgexit(); }
uint32_t Pvalidate(uint64_t address, bool large_page, bool validate) {
  return current->Pvalidate(address, large_page, validate);
}
uint64_t ReadTimeStampCounter() { return current->ReadTimeStampCounter(); }
std::optional<uint64_t> ReadRandomNumber() { return current->ReadRandomNumber(); }
void Tdcall(TdcallRegisters& registers) { current->Tdcall(registers); }
// Points into the current fake, so it is good only while that one lives.
const uint8_t* GuestSecurityPageBytes() { return reinterpret_cast<const uint8_t*>(&current->guest_page); }
// Kept in the fake, so that facts found on one machine do not carry over to the next.
GuestCache& CachedGuestFacts() { return current->guest_cache; }

void SwitchToNewStack(StackEntry entry, void* first, void* second, uint64_t stack_top) {
  // Recorded before the call, which may leave by an exception.
  current->stack_top = stack_top;
  current->CallOnNewStack(entry, first, second);
  // The real switch never comes back, so an entry that returns ends the program here. Tests get
  // out by throwing.
  std::abort();
}

void CallInProtectedMode(uint32_t entry, uint16_t /*code_selector*/) {
  current->CallInProtectedMode(entry);
  std::abort();
}

void SpinForever() {
  current->SpinForever();
  std::abort();
}

}  // namespace lumvo::inline base::hardware
