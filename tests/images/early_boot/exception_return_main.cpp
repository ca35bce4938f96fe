// Takes every way out of the exception entry: back to the code, and on to an earlier owner with and without an error
// code. It ends in an exception whose owner is to run first.
#include "base/machine/exceptions.h"
#include "base/machine/hardware.h"
#include "pei/lib/services.h"
#include "tests/images/early_boot/report.h"

namespace lumvo::tests {
namespace {

constexpr uint8_t kBreakpointVector = 3;
constexpr uint8_t kOverflowVector = 4;
constexpr EFI_VECTOR_HANDOFF_INFO kOwners[] = {{kBreakpointVector, EFI_VECTOR_HANDOFF_HOOK_BEFORE, {}},
                                               {kGeneralProtectionVector, EFI_VECTOR_HANDOFF_HOOK_BEFORE, {}},
                                               {kInvalidOpcodeVector, EFI_VECTOR_HANDOFF_HOOK_AFTER, {}},
                                               {0, EFI_VECTOR_HANDOFF_LAST_ENTRY, {}}};

constinit ExceptionHandlerData data;

// The earlier owners leave their marks in RAX. Loading a segment takes two bytes.
[[gnu::naked]] void AddOne() { asm("inc %rax; iretq"); }
[[gnu::naked]] void TakeErrorCodeAndSkip() { asm("pop %rax; addq $2, (%rsp); iretq"); }

bool Double(uint8_t& /*vector*/, EFI_SYSTEM_CONTEXT_X64& context) {
  context.Rax *= 2;
  return true;
}

void Own(uint8_t vector, void (*handler)()) {
  PointerAt<InterruptGate>(hardware::ReadIdtRegister().base)[vector] =
      InterruptGate::To(reinterpret_cast<uintptr_t>(handler));
}

void Run() {
  Own(kBreakpointVector, AddOne);
  Own(kInvalidOpcodeVector, AddOne);
  Own(kGeneralProtectionVector, TakeErrorCodeAndSkip);
  data.external[kOverflowVector] = Double;
  Ignore(InstallExceptionHandlers(data, kOwners));

  uint64_t rax = 20, rcx = 1, rdx = 2, rsi = 3, rdi = 4;
  bool carry = false;
  asm volatile("stc; int $4; int3" : "+a"(rax), "+c"(rcx), "+d"(rdx), "+S"(rsi), "+D"(rdi), "=@ccc"(carry));
  Report("returned with %d %d %d %d %d, carry %d\n", rax, rcx, rdx, rsi, rdi, carry);
  asm volatile("mov %%ecx, %%es" : "=a"(rax) : "c"(0x1238));
  Report("error code %x\n", rax);
  asm volatile("ud2" : : "a"(0x70));
}

}  // namespace
}  // namespace lumvo::tests

IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_PEI_FILE_HANDLE /*file*/, const EFI_PEI_SERVICES** /*services*/) {
  lumvo::tests::Run();
  return EFI_SUCCESS;
}
