// Which kind of guest this is, and the two calls of a TDX guest.
#pragma once

#include <expected>

#include "base/machine/hardware.h"
#include "uefi/types.h"

namespace lumvo::inline base {

// Filled by the reset code before any image runs; which half counts depends on the guest type.
struct [[gnu::packed]] GuestSecurityPage {
  static constexpr uint64_t kAddress = 0x80B000;
  static constexpr uint8_t kSevGuest = 1;
  static constexpr uint8_t kTdxGuest = 2;

  struct [[gnu::packed]] Sev {
    static constexpr uint64_t kActive = 1 << 0;
    static constexpr uint64_t kEsActive = 1 << 1;
    static constexpr uint64_t kSnpActive = 1 << 2;
    static constexpr uint64_t kEncryptionMaskBits = 0x000F'FFFF'C000'0000;

    uint64_t status;
    uint64_t unused;
    uint64_t encryption_mask;
  };

  struct [[gnu::packed]] Tdx {
    static constexpr uint8_t kTableDigestValid = 1 << 0;
    static constexpr uint8_t kVolumeDigestValid = 1 << 1;

    uint8_t unused[20];
    uint8_t measurements;
    uint8_t reserved[3];
    uint8_t table_digest[48];
    uint8_t volume_digest[48];
  };

  uint8_t guest_type;
  uint8_t reserved[3];
  union {
    Sev sev;
    Tdx tdx;
  };
};
static_assert(offsetof(GuestSecurityPage, sev.encryption_mask) == 0x14);
static_assert(offsetof(GuestSecurityPage, tdx.measurements) == 0x18);
static_assert(sizeof(GuestSecurityPage) == 0x7C);

const GuestSecurityPage& ReadGuestSecurityPage();

// Read once by each image, so it can still be asked when the page belongs to the operating system.
uint8_t ReadGuestTypeByte();
inline bool IsTdxGuest() { return ReadGuestTypeByte() == GuestSecurityPage::kTdxGuest; }

inline constexpr uint32_t kSevStatusMsr = 0xC001'0131;

// Both are 0 unless this is an SEV guest.
uint64_t SevStatusBits();
uint64_t EncryptionMask();
inline bool IsSevGuest() { return (SevStatusBits() & GuestSecurityPage::Sev::kActive) != 0; }
inline bool IsSevEsGuest() { return (SevStatusBits() & GuestSecurityPage::Sev::kEsActive) != 0; }
inline bool IsSevSnpGuest() { return (SevStatusBits() & GuestSecurityPage::Sev::kSnpActive) != 0; }

// The address bit that marks a page as shared with the host; 0 while the TDX module does not tell.
uint64_t ReadTdxSharedBitMask();

enum class TdcallLeaf : uint64_t { kVmcall = 0, kInformation = 1, kExceptionInformation = 3 };

struct TdcallOutputs {
  uint64_t rcx, rdx, r8, r9, r10, r11;
};

enum class TdvmcallFunction : uint64_t {
  kCpuid = 10,
  kHalt = 12,
  kPort = 30,
  kReadMsr = 31,
  kWriteMsr = 32,
  kMappedRegister = 48,
};

inline constexpr uint64_t kTdvmcallRead = 0;
inline constexpr uint64_t kTdvmcallWrite = 1;

// The error of each is the status of the TDX module or of the host, which is not an EFI_STATUS.
std::expected<TdcallOutputs, uint64_t> IssueTdcall(TdcallLeaf leaf, uint64_t rcx = 0, uint64_t rdx = 0,
                                                   uint64_t r8 = 0);
std::expected<uint64_t, uint64_t> IssueTdvmcall(TdvmcallFunction function, uint64_t r12 = 0, uint64_t r13 = 0,
                                                uint64_t r14 = 0, uint64_t r15 = 0);
// The one call to the host that has more than one output.
std::expected<hardware::CpuidResult, uint64_t> AskTdxHostForCpuid(uint32_t leaf, uint32_t subleaf);

}  // namespace lumvo::inline base
