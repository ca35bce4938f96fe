// The one way to the machine: each function here is one instruction or little more. The firmware links
// hardware_native.cpp and a hosted build links a fake machine. For ports and device registers most code wants io.h,
// which is built on this and stays correct in a confidential guest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#pragma GCC visibility push(default)

namespace lumvo::inline base::hardware {

// A width is in bytes: 1, 2 or 4, and for memory-mapped registers also 8.
uint32_t In(uint16_t port, size_t width);
void Out(uint16_t port, size_t width, uint32_t value);
void InString(uint16_t port, size_t width, void* elements, size_t count);
void OutString(uint16_t port, size_t width, const void* elements, size_t count);
uint64_t ReadMapped(uint64_t address, size_t width);
void WriteMapped(uint64_t address, size_t width, uint64_t value);

uint64_t ReadModelSpecificRegister(uint32_t index);
void WriteModelSpecificRegister(uint32_t index, uint64_t value);

struct CpuidResult {
  uint32_t eax, ebx, ecx, edx;
};
CpuidResult QueryCpuid(uint32_t leaf, uint32_t subleaf = 0);

enum class ControlRegister : uint8_t { kCr0 = 0, kCr2 = 2, kCr3 = 3, kCr4 = 4 };
uint64_t ReadControlRegister(ControlRegister which);
void WriteControlRegister(ControlRegister which, uint64_t value);

struct [[gnu::packed]] DescriptorTable {
  uint16_t limit;
  uint64_t base;
};
static_assert(sizeof(DescriptorTable) == 10);
DescriptorTable ReadIdtRegister();
void WriteIdtRegister(DescriptorTable table);
DescriptorTable ReadGdtRegister();
void WriteGdtRegister(DescriptorTable table);

uint16_t ReadCodeSelector();
void LoadDataSegments(uint16_t selector);
uint64_t ReadXcr0();

// The code to which an exception's stub jumps, having pushed its vector. It calls HandleCpuException.
struct ExceptionEntries {
  uint64_t common;
  uint64_t hook_after;
};
ExceptionEntries LocateExceptionEntries();

bool InterruptsEnabled();
void SetInterruptsEnabled(bool enabled);

// Enables interrupts and halts, with no gap in which one could be missed; returns after the next one.
void WaitForInterrupt();
void Pause();
[[noreturn]] void SpinForever();

// Calls a function that never returns, on the stack that ends at the given multiple of 16.
using StackEntry = void (*)(void* first, void* second);
[[noreturn]] void SwitchToNewStack(StackEntry entry, void* first, void* second, uint64_t stack_top);

// Leaves long mode and paging for good, and calls 32-bit code. This image and its stack must lie below 4 GiB.
extern "C" [[noreturn]] void CallInProtectedMode(uint32_t entry, uint16_t code_selector);

void WriteBackAndInvalidateCaches();
void FlushCacheLine(uint64_t address);
uint64_t ReadTimeStampCounter();
// RDRAND, once: nothing when the generator had no number ready. Only for a processor that has the instruction.
std::optional<uint64_t> ReadRandomNumber();

// Leaves an SEV-ES guest for its host, which finds the request through the GHCB MSR.
void Vmgexit();
// Validates a page of an SEV-SNP guest, or takes that back. 0 is success; 0xFF says that it was so already.
uint32_t Pvalidate(uint64_t address, bool large_page, bool validate);

// TDCALL, with these registers going in and coming out. The other registers that a host may be shown hold zero.
struct TdcallRegisters {
  uint64_t rax, rcx, rdx, r8, r9, r10, r11, r12, r13, r14, r15;
};
void Tdcall(TdcallRegisters& registers);

// The page that the reset code fills for a confidential guest.
const uint8_t* GuestSecurityPageBytes();

// Where guest.h keeps what it has learnt. That belongs to a machine, so each fake one has its own.
struct GuestCache {
  bool type_known;
  uint8_t type;
  uint64_t shared_bit_mask;  // 0 until known.
  std::optional<bool> unrolls_port_strings;
};
GuestCache& CachedGuestFacts();

}  // namespace lumvo::inline base::hardware

#pragma GCC visibility pop
