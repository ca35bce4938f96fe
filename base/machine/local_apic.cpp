// Reaches the APIC's registers as memory or as MSRs.
#include "base/machine/local_apic.h"

#include "base/machine/guest.h"
#include "base/machine/interrupts.h"
#include "base/machine/io.h"
#include "base/machine/msr.h"
#include "base/machine/processor.h"

namespace lumvo::inline base {
namespace {

constexpr uint32_t kApicBaseMsr = 0x1B;
constexpr uint64_t kX2ApicEnabled = Bit(10);
constexpr uint32_t kFirstX2ApicMsr = 0x800;
constexpr uint32_t kRegisterSpacing = 16;
constexpr uint32_t kLargestXApicId = 0xFF;

constexpr uint32_t kSpuriousFields = 0x1FF;
constexpr uint32_t kSoftwareEnabled = Bit(8);
constexpr uint32_t kSpuriousVector = 0x0F;
constexpr uint32_t kLintFields = 0x1A700;  // Mask, trigger mode, polarity and delivery mode.
constexpr uint32_t kDeliverExternal = 0x700;
constexpr uint32_t kDeliverNmi = 0x400;

constexpr uint32_t kCommandRegister = 0x300;
constexpr uint32_t kDestinationRegister = 0x310;
constexpr unsigned kDestinationShift = 24;
constexpr uint32_t kAssertSmi = 0x4200;
constexpr uint32_t kAssertInit = 0x4500;
constexpr uint32_t kAssertStartup = 0x4600;
constexpr uint32_t kDeliveryPending = Bit(12);
constexpr uint32_t kToAllOthers = 0xC0000;

bool ApicBaseMsrUsable() {
  const uint64_t family = BitField(QueryCpuid(kCpuidFeatures).eax, 11, 8);
  return family != 4 && family != 5;
}

uint32_t MsrOf(uint32_t offset) { return kFirstX2ApicMsr + offset / kRegisterSpacing; }

void UpdateApicRegister(uint32_t offset, uint32_t fields, uint32_t value) {
  WriteApicRegister(offset, (ReadApicRegister(offset) & ~fields) | value);
}

uint32_t IdentifierFromCpuid() {
  const CpuidResult topology = QueryCpuidIfPresent(kCpuidTopology);
  if (BitField(topology.ebx, 15, 0) != 0) return topology.edx;
  return static_cast<uint32_t>(BitField(QueryCpuid(kCpuidFeatures).ebx, 31, 24));
}

void WaitForDelivery() {
  while ((ReadApicRegister(kCommandRegister) & kDeliveryPending) != 0) hardware::Pause();
}

void SendInterrupt(uint32_t command, uint32_t destination) {
  if (QueryApicMode() == ApicMode::kX2Apic) {
    return WriteMsrTdxAware(MsrOf(kCommandRegister), uint64_t{destination} << 32 | command);
  }
  const MaskedInterrupts masked;
  WaitForDelivery();
  WriteApicRegister(kDestinationRegister, destination << kDestinationShift);
  WriteApicRegister(kCommandRegister, command);
  WaitForDelivery();
}

}  // namespace

ApicMode QueryApicMode() {
  const bool extended = ApicBaseMsrUsable() && (ReadMsrTdxAware(kApicBaseMsr) & kX2ApicEnabled) != 0;
  return extended ? ApicMode::kX2Apic : ApicMode::kXApic;
}

uint64_t LocateLocalApicBase() {
  return ApicBaseMsrUsable() ? AlignDown(ReadMsrTdxAware(kApicBaseMsr), EFI_PAGE_SIZE) : kDefaultLocalApicBase;
}

uint32_t ReadApicRegister(uint32_t offset) {
  if (QueryApicMode() == ApicMode::kX2Apic) return static_cast<uint32_t>(ReadMsrTdxAware(MsrOf(offset)));
  return ReadMmio<uint32_t>(LocateLocalApicBase() + offset);
}

void WriteApicRegister(uint32_t offset, uint32_t value) {
  if (QueryApicMode() == ApicMode::kX2Apic) return WriteMsrTdxAware(MsrOf(offset), value);
  const uint64_t address = LocateLocalApicBase() + offset;
  if (!IsTdxGuest()) return WriteMmio<uint32_t>(address, value);
  // A write that the host refuses is dropped: made directly, it would only raise an exception.
  Ignore(IssueTdvmcall(TdvmcallFunction::kMappedRegister, sizeof(value), kTdvmcallWrite,
                       address | ReadTdxSharedBitMask(), value));
}

uint32_t ReadApicIdentifier() {
  if (QueryApicMode() == ApicMode::kX2Apic) return ReadApicRegister(kApicIdRegister);
  const uint32_t initial = IdentifierFromCpuid();
  if (initial > kLargestXApicId) return initial;
  return static_cast<uint32_t>(BitField(ReadApicRegister(kApicIdRegister), 31, 24));
}

uint32_t ReadInitialApicIdentifier() {
  return QueryApicMode() == ApicMode::kX2Apic ? ReadApicIdentifier() : IdentifierFromCpuid();
}

void ProgramVirtualWire() {
  UpdateApicRegister(kApicSpuriousInterruptRegister, kSpuriousFields, kSoftwareEnabled | kSpuriousVector);
  UpdateApicRegister(kApicLint0Register, kLintFields, kDeliverExternal);
  UpdateApicRegister(kApicLint1Register, kLintFields, kDeliverNmi);
}

void SendInitToOtherProcessors() { SendInterrupt(kAssertInit | kToAllOthers, 0); }
void SendStartupToOtherProcessors(uint8_t vector) { SendInterrupt(kAssertStartup | kToAllOthers | vector, 0); }

void SendSmiToOtherProcessors() { SendInterrupt(kAssertSmi | kToAllOthers, 0); }
void SendSmiToThisProcessor() { SendInterrupt(kAssertSmi, ReadApicIdentifier()); }

}  // namespace lumvo::inline base
