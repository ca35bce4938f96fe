// The guest probe and the TDX calling conventions.
#include "base/machine/guest.h"

#include <utility>

#include "base/machine/hardware.h"
#include "base/memory/sizes.h"

namespace lumvo::inline base {
namespace {

// Gives the status of the TDX module or else of the host.
uint64_t CallHost(TdvmcallFunction function, hardware::TdcallRegisters& call) {
  constexpr uint64_t kRegistersShownToHost = 0xFFEC;  // All but RAX, RCX and RSP.
  call.rax = std::to_underlying(TdcallLeaf::kVmcall);
  call.rcx = kRegistersShownToHost;
  call.r11 = std::to_underlying(function);
  hardware::Tdcall(call);
  return call.rax != 0 ? call.rax : call.r10;
}

}  // namespace

const GuestSecurityPage& ReadGuestSecurityPage() {
  return *reinterpret_cast<const GuestSecurityPage*>(hardware::GuestSecurityPageBytes());
}

uint8_t ReadGuestTypeByte() {
  hardware::GuestCache& cache = hardware::CachedGuestFacts();
  if (!cache.type_known) {
    cache.type = ReadGuestSecurityPage().guest_type;
    cache.type_known = true;
  }
  return cache.type;
}

uint64_t SevStatusBits() {
  return ReadGuestTypeByte() == GuestSecurityPage::kSevGuest ? ReadGuestSecurityPage().sev.status : 0;
}

uint64_t EncryptionMask() {
  if (ReadGuestTypeByte() != GuestSecurityPage::kSevGuest) return 0;
  return ReadGuestSecurityPage().sev.encryption_mask & GuestSecurityPage::Sev::kEncryptionMaskBits;
}

uint64_t ReadTdxSharedBitMask() {
  uint64_t& mask = hardware::CachedGuestFacts().shared_bit_mask;
  if (mask != 0) return mask;
  if (const auto information = IssueTdcall(TdcallLeaf::kInformation)) {
    const auto address_width = static_cast<unsigned>(BitField(information->rcx, 5, 0));
    mask = Bit(address_width) >> 1;
  }
  return mask;
}

std::expected<TdcallOutputs, uint64_t> IssueTdcall(TdcallLeaf leaf, uint64_t rcx, uint64_t rdx, uint64_t r8) {
  hardware::TdcallRegisters call{.rax = std::to_underlying(leaf), .rcx = rcx, .rdx = rdx, .r8 = r8};
  hardware::Tdcall(call);
  if (call.rax != 0) return std::unexpected(call.rax);
  return TdcallOutputs{call.rcx, call.rdx, call.r8, call.r9, call.r10, call.r11};
}

std::expected<uint64_t, uint64_t> IssueTdvmcall(TdvmcallFunction function, uint64_t r12, uint64_t r13, uint64_t r14,
                                                uint64_t r15) {
  hardware::TdcallRegisters call{.r12 = r12, .r13 = r13, .r14 = r14, .r15 = r15};
  if (const uint64_t status = CallHost(function, call); status != 0) return std::unexpected(status);
  return call.r11;
}

std::expected<hardware::CpuidResult, uint64_t> AskTdxHostForCpuid(uint32_t leaf, uint32_t subleaf) {
  hardware::TdcallRegisters call{.r12 = leaf, .r13 = subleaf};
  if (const uint64_t status = CallHost(TdvmcallFunction::kCpuid, call); status != 0) return std::unexpected(status);
  return hardware::CpuidResult{static_cast<uint32_t>(call.r12), static_cast<uint32_t>(call.r13),
                               static_cast<uint32_t>(call.r14), static_cast<uint32_t>(call.r15)};
}

}  // namespace lumvo::inline base
