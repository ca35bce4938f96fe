// What the processor can do, the bits of its control registers, and its caches.
#pragma once

#include <array>

#include "base/machine/hardware.h"
#include "base/memory/sizes.h"
#include "base/text/text.h"

namespace lumvo::inline base {

using hardware::CpuidResult;
using hardware::QueryCpuid;
using hardware::ReadModelSpecificRegister;
using hardware::WriteModelSpecificRegister;

inline constexpr uint32_t kCpuidVendor = 0x00;
inline constexpr uint32_t kCpuidFeatures = 0x01;
inline constexpr uint32_t kCpuidMoreFeatures = 0x07;
inline constexpr uint32_t kCpuidTopology = 0x0B;

inline constexpr uint64_t kCr0WriteProtect = Bit(16);
inline constexpr uint64_t kCr0NotWriteThrough = Bit(29);
inline constexpr uint64_t kCr0CacheDisable = Bit(30);
inline constexpr uint64_t kCr0Paging = Bit(31);
inline constexpr uint64_t kCr4PhysicalAddressExtension = Bit(5);
inline constexpr uint64_t kCr4GlobalPages = Bit(7);
inline constexpr uint64_t kCr4OsUsesXsave = Bit(18);
inline constexpr uint64_t kCr4ProtectionKeys = Bit(22);

inline constexpr uint32_t kEferMsr = 0xC0000080;

inline constexpr unsigned kDefaultAddressBits = 36;
inline constexpr AsciiText kTdxProcessorVendor = "GenuineIntel";
inline constexpr AsciiText kSevProcessorVendor = "AuthenticAMD";

inline uint64_t ReadCr0() { return hardware::ReadControlRegister(hardware::ControlRegister::kCr0); }
inline uint64_t ReadCr3() { return hardware::ReadControlRegister(hardware::ControlRegister::kCr3); }
inline uint64_t ReadCr4() { return hardware::ReadControlRegister(hardware::ControlRegister::kCr4); }
inline void WriteCr0(uint64_t value) { hardware::WriteControlRegister(hardware::ControlRegister::kCr0, value); }
inline void WriteCr3(uint64_t value) { hardware::WriteControlRegister(hardware::ControlRegister::kCr3, value); }
inline void WriteCr4(uint64_t value) { hardware::WriteControlRegister(hardware::ControlRegister::kCr4, value); }

// All zero for a leaf that the processor does not have.
CpuidResult QueryCpuidIfPresent(uint32_t leaf);

// The twelve characters that a leaf spells in EBX, EDX and ECX.
class CpuidText {
 public:
  explicit CpuidText(const CpuidResult& leaf) : words_{leaf.ebx, leaf.edx, leaf.ecx} {}
  AsciiText View() const [[clang::lifetimebound]] { return AsAscii(BytesOf(words_)); }

 private:
  std::array<uint32_t, 3> words_;
};

unsigned ProcessorAddressBits();
bool HasPhysicalAddressExtension();
bool HasGigabytePages();
bool HasNoExecutePages();
bool IsLongModeActive();
bool HasRandomNumbers();
// Asks the processor, where IsTdxGuest trusts the reset code.
bool IsTdxGuestByCpuid();

void EnableCaches();
void DisableCaches();
// Writes the range back to memory and drops it from the caches.
void FlushCacheRange(uint64_t base, uint64_t size);

}  // namespace lumvo::inline base
