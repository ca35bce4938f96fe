// Exits through the GHCB, and the requests that go through its MSR alone.
#include "pei/lib/ghcb.h"

#include "base/machine/exceptions.h"

namespace lumvo::pei::inline lib {
namespace {

constexpr uint64_t kRegistrationRequest = 0x012;
constexpr uint64_t kRegistrationAnswer = 0x013;
constexpr uint64_t kTerminationRequest = 0x100;

constexpr uint64_t kEventValid = Bit(31);
constexpr uint64_t kEventHasErrorCode = Bit(11);
constexpr uint64_t kExceptionEvent = 3;

size_t IndexOf(GhcbField field) { return std::to_underlying(field) / sizeof(uint64_t); }

std::optional<GuestException> CheckGhcbExit(uint64_t outcome, uint64_t event) {
  if (BitField(outcome, 31, 0) == 0) return std::nullopt;
  const auto vector = static_cast<uint8_t>(event);
  if ((event & kEventValid) == 0 || BitField(event, 10, 8) != kExceptionEvent ||
      (vector != kInvalidOpcodeVector && vector != kGeneralProtectionVector)) {
    return GuestException{kGeneralProtectionVector, 0};
  }
  if ((event & kEventHasErrorCode) == 0) return GuestException{vector, std::nullopt};
  return GuestException{vector, static_cast<uint32_t>(BitField(event, 63, 32))};
}

}  // namespace

Ghcb& CurrentGhcb() { return *PointerAt<Ghcb>(ReadModelSpecificRegister(kGhcbMsr)); }

GhcbExchange::GhcbExchange(Ghcb& ghcb) : ghcb_(ghcb) {
  MemoryZero(MutableBytesAt(&ghcb, offsetof(Ghcb, shared_buffer)));
}

void GhcbExchange::Put(GhcbField field, uint64_t value) {
  ghcb_.fields[IndexOf(field)] = value;
  ghcb_.valid[IndexOf(field) / 8] |= Bit(IndexOf(field) % 8);
}

uint64_t GhcbExchange::Peek(GhcbField field) const {
  return static_cast<const volatile uint64_t&>(ghcb_.fields[IndexOf(field)]);
}

std::optional<uint64_t> GhcbExchange::Take(GhcbField field) const {
  if ((ghcb_.valid[IndexOf(field) / 8] & Bit(IndexOf(field) % 8)) == 0) return std::nullopt;
  return Peek(field);
}

std::optional<GuestException> GhcbExchange::Exit(GhcbExitCode code, uint64_t information1, uint64_t information2) {
  Put(GhcbField::kExitCode, std::to_underlying(code));
  Put(GhcbField::kExitInformation1, information1);
  Put(GhcbField::kExitInformation2, information2);
  hardware::Vmgexit();
  return CheckGhcbExit(Peek(GhcbField::kExitInformation1), Peek(GhcbField::kExitInformation2));
}

void RequestTermination() {
  WriteModelSpecificRegister(kGhcbMsr, kTerminationRequest);
  hardware::Vmgexit();
  hardware::SpinForever();
}

void RegisterGhcb(uint64_t address) {
  const MaskedInterrupts masked;
  const uint64_t previous = ReadModelSpecificRegister(kGhcbMsr);
  WriteModelSpecificRegister(kGhcbMsr, address | kRegistrationRequest);
  hardware::Vmgexit();
  if (ReadModelSpecificRegister(kGhcbMsr) != (address | kRegistrationAnswer)) RequestTermination();
  WriteModelSpecificRegister(kGhcbMsr, previous);
}

}  // namespace lumvo::pei::inline lib
