// The machine-access header on the real processor. Every access is a barrier to the compiler, since a device may read
// or write memory because of it.
#include "base/machine/guest.h"
#include "base/machine/hardware.h"
#include "base/memory/bytes.h"

namespace lumvo::inline base::hardware {

uint32_t In(uint16_t port, size_t width) {
  uint32_t value = 0;
  switch (width) {
    case 1: asm volatile("inb %w1, %b0" : "+a"(value) : "Nd"(port) : "memory"); break;
    case 2: asm volatile("inw %w1, %w0" : "+a"(value) : "Nd"(port) : "memory"); break;
    default: asm volatile("inl %w1, %0" : "+a"(value) : "Nd"(port) : "memory");
  }
  return value;
}

void Out(uint16_t port, size_t width, uint32_t value) {
  switch (width) {
    case 1: asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory"); break;
    case 2: asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port) : "memory"); break;
    default: asm volatile("outl %0, %w1" : : "a"(value), "Nd"(port) : "memory");
  }
}

void InString(uint16_t port, size_t width, void* elements, size_t count) {
  switch (width) {
    case 1: asm volatile("rep insb" : "+D"(elements), "+c"(count) : "d"(port) : "memory"); break;
    case 2: asm volatile("rep insw" : "+D"(elements), "+c"(count) : "d"(port) : "memory"); break;
    default: asm volatile("rep insl" : "+D"(elements), "+c"(count) : "d"(port) : "memory");
  }
}

void OutString(uint16_t port, size_t width, const void* elements, size_t count) {
  switch (width) {
    case 1: asm volatile("rep outsb" : "+S"(elements), "+c"(count) : "d"(port) : "memory"); break;
    case 2: asm volatile("rep outsw" : "+S"(elements), "+c"(count) : "d"(port) : "memory"); break;
    default: asm volatile("rep outsl" : "+S"(elements), "+c"(count) : "d"(port) : "memory");
  }
}

// Plain moves, which a confidential guest's exception handler can decode.
uint64_t ReadMapped(uint64_t address, size_t width) {
  uint64_t value = 0;
  switch (width) {
    case 1: asm volatile("movb (%1), %b0" : "+r"(value) : "r"(address) : "memory"); break;
    case 2: asm volatile("movw (%1), %w0" : "+r"(value) : "r"(address) : "memory"); break;
    case 4: asm volatile("movl (%1), %k0" : "+r"(value) : "r"(address) : "memory"); break;
    default: asm volatile("movq (%1), %0" : "+r"(value) : "r"(address) : "memory");
  }
  return value;
}

void WriteMapped(uint64_t address, size_t width, uint64_t value) {
  switch (width) {
    case 1: asm volatile("movb %b0, (%1)" : : "r"(value), "r"(address) : "memory"); break;
    case 2: asm volatile("movw %w0, (%1)" : : "r"(value), "r"(address) : "memory"); break;
    case 4: asm volatile("movl %k0, (%1)" : : "r"(value), "r"(address) : "memory"); break;
    default: asm volatile("movq %0, (%1)" : : "r"(value), "r"(address) : "memory");
  }
}

uint64_t ReadModelSpecificRegister(uint32_t index) {
  uint64_t low, high;
  asm volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(index) : "memory");
  return high << 32 | low;
}

void WriteModelSpecificRegister(uint32_t index, uint64_t value) {
  asm volatile("wrmsr" : : "c"(index), "a"(value), "d"(value >> 32) : "memory");
}

CpuidResult QueryCpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidResult result;
  asm volatile("cpuid"
               : "=a"(result.eax), "=b"(result.ebx), "=c"(result.ecx), "=d"(result.edx)
               : "a"(leaf), "c"(subleaf));
  return result;
}

uint64_t ReadControlRegister(ControlRegister which) {
  uint64_t value = 0;
  switch (which) {
    case ControlRegister::kCr0: asm volatile("mov %%cr0, %0" : "=r"(value)); break;
    case ControlRegister::kCr2: asm volatile("mov %%cr2, %0" : "=r"(value)); break;
    case ControlRegister::kCr3: asm volatile("mov %%cr3, %0" : "=r"(value)); break;
    case ControlRegister::kCr4: asm volatile("mov %%cr4, %0" : "=r"(value)); break;
  }
  return value;
}

void WriteControlRegister(ControlRegister which, uint64_t value) {
  switch (which) {
    case ControlRegister::kCr0: asm volatile("mov %0, %%cr0" : : "r"(value) : "memory"); break;
    case ControlRegister::kCr2: asm volatile("mov %0, %%cr2" : : "r"(value) : "memory"); break;
    case ControlRegister::kCr3: asm volatile("mov %0, %%cr3" : : "r"(value) : "memory"); break;
    case ControlRegister::kCr4: asm volatile("mov %0, %%cr4" : : "r"(value) : "memory"); break;
  }
}

DescriptorTable ReadIdtRegister() {
  DescriptorTable table;
  asm volatile("sidt %0" : "=m"(table));
  return table;
}

void WriteIdtRegister(DescriptorTable table) { asm volatile("lidt %0" : : "m"(table) : "memory"); }

DescriptorTable ReadGdtRegister() {
  DescriptorTable table;
  asm volatile("sgdt %0" : "=m"(table));
  return table;
}

void WriteGdtRegister(DescriptorTable table) { asm volatile("lgdt %0" : : "m"(table) : "memory"); }

uint16_t ReadCodeSelector() {
  uint16_t selector;
  asm volatile("mov %%cs, %0" : "=r"(selector));
  return selector;
}

void LoadDataSegments(uint16_t selector) {
  asm volatile("mov %0, %%ds; mov %0, %%es; mov %0, %%fs; mov %0, %%gs; mov %0, %%ss" : : "r"(selector) : "memory");
}

uint64_t ReadXcr0() {
  uint64_t low, high;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return high << 32 | low;
}

bool InterruptsEnabled() {
  constexpr uint64_t kInterruptFlag = 1 << 9;
  uint64_t flags;
  asm volatile("pushfq; pop %0" : "=r"(flags));
  return (flags & kInterruptFlag) != 0;
}

void SetInterruptsEnabled(bool enabled) {
  if (enabled) {
    asm volatile("sti" : : : "memory");
  } else {
    asm volatile("cli" : : : "memory");
  }
}

void WaitForInterrupt() { asm volatile("sti; hlt" : : : "memory"); }

void Pause() { asm volatile("pause" : : : "memory"); }

void SpinForever() {
  for (;;) Pause();
}

void WriteBackAndInvalidateCaches() { asm volatile("wbinvd" : : : "memory"); }

void FlushCacheLine(uint64_t address) { asm volatile("mfence; clflush (%0)" : : "r"(address) : "memory"); }

uint64_t ReadTimeStampCounter() { return __builtin_ia32_rdtsc(); }

std::optional<uint64_t> ReadRandomNumber() {
  uint64_t value;
  bool ready;
  asm volatile("rdrand %0" : "=r"(value), "=@ccc"(ready));
  if (!ready) return std::nullopt;
  return value;
}

void Vmgexit() { asm volatile("rep; vmmcall" : : : "memory"); }

uint32_t Pvalidate(uint64_t address, bool large_page, bool validate) {
  constexpr uint32_t kUnchanged = 0xFF;
  bool unchanged;
  asm volatile("pvalidate"
               : "+a"(address), "=@ccc"(unchanged)
               : "c"(uint32_t{large_page}), "d"(uint32_t{validate})
               : "memory");
  const auto outcome = static_cast<uint32_t>(address);
  return outcome == 0 && unchanged ? kUnchanged : outcome;
}

void Tdcall(TdcallRegisters& registers) {
  register uint64_t r8 asm("r8") = registers.r8;
  register uint64_t r9 asm("r9") = registers.r9;
  register uint64_t r10 asm("r10") = registers.r10;
  register uint64_t r11 asm("r11") = registers.r11;
  register uint64_t r12 asm("r12") = registers.r12;
  register uint64_t r13 asm("r13") = registers.r13;
  register uint64_t r14 asm("r14") = registers.r14;
  register uint64_t r15 asm("r15") = registers.r15;
  uint64_t rax = registers.rax, rcx = registers.rcx, rdx = registers.rdx;
  // The host may read and replace these four registers too: it finds zeros, and its values are dropped.
  asm volatile(
      "push %%rbp; push %%rbx; push %%rsi; push %%rdi\n"
      "xor %%ebp, %%ebp; xor %%ebx, %%ebx; xor %%esi, %%esi; xor %%edi, %%edi\n"
      ".byte 0x66, 0x0F, 0x01, 0xCC\n"
      "pop %%rdi; pop %%rsi; pop %%rbx; pop %%rbp"
      : "+a"(rax), "+c"(rcx), "+d"(rdx), "+r"(r8), "+r"(r9), "+r"(r10), "+r"(r11), "+r"(r12), "+r"(r13), "+r"(r14),
        "+r"(r15)
      :
      : "memory", "cc");
  registers = {rax, rcx, rdx, r8, r9, r10, r11, r12, r13, r14, r15};
}

// The callee owns the 32 bytes above its return address.
void SwitchToNewStack(StackEntry entry, void* first, void* second, uint64_t stack_top) {
  asm volatile("lea -32(%0), %%rsp; call *%1" : : "r"(stack_top), "r"(entry), "c"(first), "d"(second) : "memory");
  __builtin_trap();
}

const uint8_t* GuestSecurityPageBytes() { return PointerAt<uint8_t>(GuestSecurityPage::kAddress); }

GuestCache& CachedGuestFacts() {
  static constinit GuestCache cache{};
  return cache;
}

}  // namespace lumvo::inline base::hardware
