// Register access for every kind of guest.
#include "base/machine/io.h"

#include <optional>

#include "base/machine/guest.h"
#include "base/machine/hardware.h"
#include "base/memory/sizes.h"
#include "base/result/result.h"

namespace lumvo::inline base {
namespace {

[[gnu::noinline]] std::optional<uint64_t> AskHost(TdvmcallFunction function, size_t width, uint64_t direction,
                                                  uint64_t address, uint64_t value) {
  const auto answer = IssueTdvmcall(function, width, direction, address, value);
  if (!answer) return std::nullopt;
  // The host is not trusted to leave the upper bytes clear.
  return BitField(*answer, static_cast<unsigned>(width * 8 - 1), 0);
}

uint32_t AskHostForPort(size_t width, uint64_t direction, uint16_t port, uint32_t value = 0) {
  const auto answer = AskHost(TdvmcallFunction::kPort, width, direction, port, value);
  if (!answer) Ignore(IssueTdvmcall(TdvmcallFunction::kHalt));
  return static_cast<uint32_t>(answer.value_or(0));
}

std::optional<uint64_t> AskHostForRegister(size_t width, uint64_t direction, uint64_t address, uint64_t value = 0) {
  if (!IsTdxGuest()) return std::nullopt;
  return AskHost(TdvmcallFunction::kMappedRegister, width, direction, address | ReadTdxSharedBitMask(), value);
}

bool MovesOneAtATime() { return IsTdxGuest() || NeedsUnrolledPortStrings(); }

template <class T>
void ReadElements(uint16_t port, std::span<T> elements) {
  if (!MovesOneAtATime()) return hardware::InString(port, sizeof(T), elements.data(), elements.size());
  for (T& element : elements) element = static_cast<T>(ReadPort(port, sizeof(T)));
}

template <class T>
void WriteElements(uint16_t port, std::span<const T> elements) {
  if (!MovesOneAtATime()) return hardware::OutString(port, sizeof(T), elements.data(), elements.size());
  for (const T element : elements) WritePort(port, sizeof(T), element);
}

}  // namespace

uint32_t ReadPort(uint16_t port, size_t width) {
  return IsTdxGuest() ? AskHostForPort(width, kTdvmcallRead, port) : hardware::In(port, width);
}

void WritePort(uint16_t port, size_t width, uint32_t value) {
  if (!IsTdxGuest()) return hardware::Out(port, width, value);
  AskHostForPort(width, kTdvmcallWrite, port, value);
}

uint64_t ReadMmio(uint64_t address, size_t width) {
  const auto answer = AskHostForRegister(width, kTdvmcallRead, address);
  return answer ? *answer : hardware::ReadMapped(address, width);
}

void WriteMmio(uint64_t address, size_t width, uint64_t value) {
  if (!AskHostForRegister(width, kTdvmcallWrite, address, value)) hardware::WriteMapped(address, width, value);
}

void ReadPortBytes(uint16_t port, std::span<uint8_t> elements) { ReadElements(port, elements); }
void ReadPortWords(uint16_t port, std::span<uint16_t> elements) { ReadElements(port, elements); }
void ReadPortDwords(uint16_t port, std::span<uint32_t> elements) { ReadElements(port, elements); }
void WritePortBytes(uint16_t port, std::span<const uint8_t> elements) { WriteElements(port, elements); }
void WritePortWords(uint16_t port, std::span<const uint16_t> elements) { WriteElements(port, elements); }
void WritePortDwords(uint16_t port, std::span<const uint32_t> elements) { WriteElements(port, elements); }

bool NeedsUnrolledPortStrings() {
  constexpr uint32_t kFeatureLeaf = 1;
  constexpr uint32_t kHypervisorPresent = 1U << 31;
  constexpr uint32_t kHighestExtendedLeaf = 0x8000'0000;
  constexpr uint32_t kEncryptionLeaf = 0x8000'001F;
  constexpr uint32_t kSevSupported = 1 << 1;
  constexpr uint64_t kSevActive = GuestSecurityPage::Sev::kActive;
  constexpr uint64_t kSevModes = kSevActive | GuestSecurityPage::Sev::kEsActive;
  // Each question to the processor is a trip to the host, and a console asks for every few bytes that it sends.
  std::optional<bool>& known = hardware::CachedGuestFacts().unrolls_port_strings;
  if (!known) {
    known = (hardware::QueryCpuid(kFeatureLeaf).ecx & kHypervisorPresent) != 0 &&
            hardware::QueryCpuid(kHighestExtendedLeaf).eax >= kEncryptionLeaf &&
            (hardware::QueryCpuid(kEncryptionLeaf).eax & kSevSupported) != 0 &&
            (hardware::ReadModelSpecificRegister(kSevStatusMsr) & kSevModes) == kSevActive;
  }
  return *known;
}

}  // namespace lumvo::inline base
