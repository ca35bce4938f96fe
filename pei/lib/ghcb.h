// How an SEV-ES guest talks to its host: through a shared page, the guest-host communication block (GHCB).
#pragma once

#include <array>
#include <optional>

#include "base/machine/interrupts.h"
#include "base/machine/processor.h"

namespace lumvo::pei::inline lib {

inline constexpr uint32_t kGhcbMsr = 0xC0010130;

// The quadwords of the block, by their offsets.
enum class GhcbField : uint16_t {
  kPrivilegeLevel = 0xC8,  // In its fourth byte.
  kRax = 0x1F8,
  kRcx = 0x308,
  kRdx = 0x310,
  kRbx = 0x318,
  kExitCode = 0x390,
  kExitInformation1 = 0x398,
  kExitInformation2 = 0x3A0,
  kScratch = 0x3A8,
  kXcr0 = 0x3E8,
};

enum class GhcbExitCode : uint64_t {
  kReadDr7 = 0x27,
  kWriteDr7 = 0x37,
  kRdtsc = 0x6E,
  kRdpmc = 0x6F,
  kCpuid = 0x72,
  kInvd = 0x76,
  kPortIo = 0x7B,
  kMsr = 0x7C,
  kVmmcall = 0x81,
  kRdtscp = 0x87,
  kWbinvd = 0x89,
  kMonitor = 0x8A,
  kMwait = 0x8B,
  kNestedPageFault = 0x400,
  kMmioRead = 0x80000001,
  kMmioWrite = 0x80000002,
  kPageStateChange = 0x80000010,
  kHypervisorFeatures = 0x8000FFFD,
  kUnsupported = 0x8000FFFF,
};

struct Ghcb {
  std::array<uint64_t, 0x3F0 / sizeof(uint64_t)> fields;
  std::array<uint8_t, 16> valid;  // A bit for each field.
  uint8_t reserved[0x400];
  std::array<uint8_t, 0x7F0> shared_buffer;
  uint8_t protocol[16];
};
static_assert(sizeof(Ghcb) == EFI_PAGE_SIZE);

// What a processor keeps in the private page that follows its GHCB.
struct GhcbCompanion {
  static GhcbCompanion& Of(Ghcb& ghcb) { return *reinterpret_cast<GhcbCompanion*>(&ghcb + 1); }

  uint32_t dr7_valid;
  uint64_t dr7;
  uint64_t nesting_depth;
  Ghcb* backup;
};
static_assert(offsetof(GhcbCompanion, backup) == 0x18);

// An exception that the host wants raised in place of the instruction.
struct GuestException {
  uint8_t vector;
  std::optional<uint32_t> error_code;
};

// This processor's.
Ghcb& CurrentGhcb();

// One use of a GHCB, which starts out empty. Interrupts are off meanwhile. The host can change the page at any time, so
// whatever is checked must be copied out of it first.
class GhcbExchange {
 public:
  explicit GhcbExchange(Ghcb& ghcb = CurrentGhcb());

  void Put(GhcbField field, uint64_t value);
  uint64_t Peek(GhcbField field) const;
  // Nothing unless the field is marked valid.
  std::optional<uint64_t> Take(GhcbField field) const;

  MutableBytes SharedBuffer() { return ghcb_.shared_buffer; }
  // Tells the host, for the next exit, that the data is in the shared buffer.
  void OfferSharedBuffer() { Put(GhcbField::kScratch, AddressOf(ghcb_.shared_buffer.data())); }

  // Leaves the guest. An answer that makes no sense becomes a general-protection fault.
  [[nodiscard]] std::optional<GuestException> Exit(GhcbExitCode code, uint64_t information1 = 0,
                                                   uint64_t information2 = 0);

 private:
  MaskedInterrupts masked_;
  Ghcb& ghcb_;
};

// Asks the host to end the guest, and stops.
[[noreturn]] void RequestTermination();

// An SEV-SNP guest must tell the host of a GHCB before it uses it. A refusal ends the guest.
void RegisterGhcb(uint64_t address);

}  // namespace lumvo::pei::inline lib
