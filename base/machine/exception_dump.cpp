// Depends on nothing that may be broken by now: it programs the port itself and allocates nothing.
#include "base/machine/exception_dump.h"

#include "base/machine/exceptions.h"
#include "base/machine/hardware.h"
#include "base/machine/image_lookup.h"
#include "base/machine/io.h"
#include "base/machine/local_apic.h"
#include "base/print/format.h"

namespace lumvo::inline base {
namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint16_t kDataPort = kCom1;
constexpr uint16_t kDivisorLowPort = kCom1;
constexpr uint16_t kDivisorHighPort = kCom1 + 1;
constexpr uint16_t kLineControlPort = kCom1 + 3;
constexpr uint16_t kLineStatusPort = kCom1 + 5;
constexpr uint8_t kDivisorLatch = 0x80;
constexpr uint8_t kEightBitsTwoStops = 0x07;
constexpr uint8_t kDivisorOf115200 = 1;
constexpr uint8_t kTransmitterReady = 0x20;
constexpr size_t kLineSize = 256;

enum PageFaultBit : unsigned {
  kPresent = 0,
  kWrite = 1,
  kUser = 2,
  kReservedBit = 3,
  kInstructionFetch = 4,
  kProtectionKey = 5,
  kShadowStack = 6,
  kEnclave = 15,
};

constexpr std::array<const char*, kExceptionCount> kExceptionNames = {
    "#DE - Divide Error",
    "#DB - Debug",
    "NMI Interrupt",
    "#BP - Breakpoint",
    "#OF - Overflow",
    "#BR - BOUND Range Exceeded",
    "#UD - Invalid Opcode",
    "#NM - Device Not Available",
    "#DF - Double Fault",
    "Coprocessor Segment Overrun",
    "#TS - Invalid TSS",
    "#NP - Segment Not Present",
    "#SS - Stack Fault Fault",
    "#GP - General Protection",
    "#PF - Page-Fault",
    nullptr,
    "#MF - x87 FPU Floating-Point Error",
    "#AC - Alignment Check",
    "#MC - Machine-Check",
    "#XM - SIMD floating-point",
    "#VE - Virtualization",
    "#CP - Control Protection",
};

const char* NameOf(uint8_t vector) {
  if (vector == kVmmCommunicationVector) return "#VC - VMM Communication";
  return kExceptionNames[vector] == nullptr ? "Reserved" : kExceptionNames[vector];
}

void ProgramSerialPort() {
  WritePort8(kLineControlPort, kDivisorLatch | kEightBitsTwoStops);
  WritePort8(kDivisorHighPort, 0);
  WritePort8(kDivisorLowPort, kDivisorOf115200);
  WritePort8(kLineControlPort, kEightBitsTwoStops);
}

void Send(AsciiText text) {
  for (const char character : text) {
    while ((ReadPort8(kLineStatusPort) & kTransmitterReady) == 0) hardware::Pause();
    WritePort8(kDataPort, character);
  }
}

template <class... Arguments>
void PrintToSerialPort(AsciiFormat<Arguments...> format, const Arguments&... arguments) {
  char line[kLineSize];
  Send({line, FormatAscii(line, format, arguments...)});
}

void PrintExceptionData(uint8_t vector, uint64_t data) {
  PrintToSerialPort("ExceptionData - %016lx", data);
  if (vector == kPageFaultVector) {
    const auto bit = [data](PageFaultBit index) { return static_cast<unsigned>(BitField(data, index, index)); };
    PrintToSerialPort("  I:%x R:%x U:%x W:%x P:%x PK:%x SS:%x SGX:%x", bit(kInstructionFetch), bit(kReservedBit),
                      bit(kUser), bit(kWrite), bit(kPresent), bit(kProtectionKey), bit(kShadowStack), bit(kEnclave));
  }
  PrintToSerialPort("\n");
}

void PrintRegisters(const EFI_SYSTEM_CONTEXT_X64& saved) {
  PrintToSerialPort("RIP  - %016lx, CS  - %016lx, RFLAGS - %016lx\n", saved.Rip, saved.Cs, saved.Rflags);
  PrintToSerialPort("RAX  - %016lx, RCX - %016lx, RDX - %016lx\n", saved.Rax, saved.Rcx, saved.Rdx);
  PrintToSerialPort("RBX  - %016lx, RSP - %016lx, RBP - %016lx\n", saved.Rbx, saved.Rsp, saved.Rbp);
  PrintToSerialPort("RSI  - %016lx, RDI - %016lx\n", saved.Rsi, saved.Rdi);
  PrintToSerialPort("R8   - %016lx, R9  - %016lx, R10 - %016lx\n", saved.R8, saved.R9, saved.R10);
  PrintToSerialPort("R11  - %016lx, R12 - %016lx, R13 - %016lx\n", saved.R11, saved.R12, saved.R13);
  PrintToSerialPort("R14  - %016lx, R15 - %016lx\n", saved.R14, saved.R15);
  PrintToSerialPort("DS   - %016lx, ES  - %016lx, FS  - %016lx\n", saved.Ds, saved.Es, saved.Fs);
  PrintToSerialPort("GS   - %016lx, SS  - %016lx\n", saved.Gs, saved.Ss);
  PrintToSerialPort("CR0  - %016lx, CR2 - %016lx, CR3 - %016lx\n", saved.Cr0, saved.Cr2, saved.Cr3);
  PrintToSerialPort("CR4  - %016lx, CR8 - %016lx\n", saved.Cr4, saved.Cr8);
  PrintToSerialPort("DR0  - %016lx, DR1 - %016lx, DR2 - %016lx\n", saved.Dr0, saved.Dr1, saved.Dr2);
  PrintToSerialPort("DR3  - %016lx, DR6 - %016lx, DR7 - %016lx\n", saved.Dr3, saved.Dr6, saved.Dr7);
  PrintToSerialPort("GDTR - %016lx %016lx, LDTR - %016lx\n", saved.Gdtr[0], saved.Gdtr[1], saved.Ldtr);
  PrintToSerialPort("IDTR - %016lx %016lx,   TR - %016lx\n", saved.Idtr[0], saved.Idtr[1], saved.Tr);
  PrintToSerialPort("FXSAVE_STATE - %016lx\n", AddressOf(saved.FxSaveState));
}

void PrintImageFromIp(uint64_t address) {
  const auto image = FindImageAround(address);
  if (!image) return PrintToSerialPort("!!!! Can't find image information. !!!!\n");
  PrintToSerialPort("!!!! Find image based on IP(0x%x) ", address);
  PrintToSerialPort("%a", image->debug_name == nullptr ? "(No PDB) " : image->debug_name);
  PrintToSerialPort(" (ImageBase=%016lp, EntryPoint=%016p) !!!!\n", PointerAt(image->base),
                    PointerAt(image->entry_point));
}

}  // namespace

void DumpCpuContext(uint8_t vector, const EFI_SYSTEM_CONTEXT_X64& context) {
  ProgramSerialPort();
  PrintToSerialPort("!!!! X64 Exception Type - %02x(%a)  CPU Apic ID - %08x !!!!\n", vector, NameOf(vector),
                    ReadApicIdentifier());
  if (HasErrorCode(vector)) PrintExceptionData(vector, context.ExceptionData);
  PrintRegisters(context);
  // After a jump to nowhere, only the return address says where it came from.
  const bool jumped = vector == kPageFaultVector && (context.ExceptionData & Bit(kInstructionFetch)) != 0;
  PrintImageFromIp(jumped ? Load<uint64_t>(BytesAt(PointerAt(context.Rsp), sizeof(uint64_t))) : context.Rip);
}

}  // namespace lumvo::inline base
