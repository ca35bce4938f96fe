// RDRAND gives what its generator has, or nothing for a moment when that is drained. Its generator is a
// deterministic one of 128-bit strength, reseeded by the processor, so the 256-bit algorithms that the standard names
// would claim more than it has: it offers its bytes unprocessed, as the raw algorithm.
#include "firmware_core/devices/random/random.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/machine/processor.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "uefi/protocol/rng.h"

namespace lumvo::firmware_core::devices::random {
namespace {

using Protocol = EFI_RNG_PROTOCOL;

// A working generator is drained for a few attempts at most; this many failures in a row mean that it is broken.
constexpr size_t kTries = 10;

constexpr EFI_RNG_ALGORITHM kAlgorithms[] = {EFI_RNG_ALGORITHM_RAW};

constinit std::optional<RandomGenerator> core_generator;

Result<uint64_t> DrawNumber() {
  for (size_t attempt = 0; attempt < kTries; ++attempt) {
    if (const std::optional<uint64_t> number = hardware::ReadRandomNumber()) return *number;
  }
  return EFI_DEVICE_ERROR;
}

Result<void> GetInfo(Protocol&, size_t& list_size, EFI_RNG_ALGORITHM* list) {
  const size_t given = std::exchange(list_size, sizeof(kAlgorithms));
  if (given < sizeof(kAlgorithms)) return EFI_BUFFER_TOO_SMALL;
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  std::ranges::copy(kAlgorithms, list);
  return {};
}

Result<void> FillWithNumbers(MutableBytes bytes) {
  while (!bytes.empty()) {
    const uint64_t number = TRY(DrawNumber());
    const size_t count = std::min(bytes.size(), sizeof(number));
    std::memcpy(bytes.data(), &number, count);
    bytes = bytes.subspan(count);
  }
  return {};
}

Result<void> GetRng(Protocol&, const EFI_RNG_ALGORITHM* algorithm, size_t length, uint8_t* value) {
  if (value == nullptr || length == 0) return EFI_INVALID_PARAMETER;
  if (algorithm != nullptr && std::ranges::find(kAlgorithms, *algorithm) == std::end(kAlgorithms)) {
    return EFI_UNSUPPORTED;
  }
  const MutableBytes bytes(value, length);
  const Result<void> filled = FillWithNumbers(bytes);
  // Bytes that came before a failure are no answer, and a caller that looks only at them should see it.
  if (!filled) std::ranges::fill(bytes, 0);
  return filled;
}

constexpr Protocol kRng{
    .GetInfo = Function<&GetInfo>,
    .GetRNG = Function<&GetRng>,
};

// Some processors answer every RDRAND with the same number, all ones, after a resume.
Result<void> CheckGenerator() {
  if (!HasRandomNumbers()) return EFI_UNSUPPORTED;
  if (TRY(DrawNumber()) == TRY(DrawNumber())) return EFI_DEVICE_ERROR;
  return {};
}

}  // namespace

Result<void> Install(EFI_HANDLE image) {
  TRY(CheckGenerator());
  TRY(InstallForGood(image, {&kRng}));
  return {};
}

RandomGenerator& CoreGenerator() {
  if (!core_generator) core_generator.emplace(GatherSeed());
  return *core_generator;
}

}  // namespace lumvo::firmware_core::devices::random
