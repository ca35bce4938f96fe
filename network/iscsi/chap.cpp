// CHAP's digests, values and random numbers.
#include "network/iscsi/chap.h"

#include "base/containers/scope_exit.h"
#include "base/machine/hardware.h"
#include "base/services/protocol.h"
#include "base/text/parse.h"
#include "uefi/protocol/rng.h"

namespace lumvo::network::iscsi {
namespace {

// The hash table in the header drives the digest work: one helper runs a row's start, feed and
// finish functions over a list of pieces, and both the login response and the fallback random
// generator use it. The response hashes identifier, secret and challenge in that order. Random
// bytes come from the firmware's generator first and from timing samples only when that gives
// nothing. The two hexadecimal functions convert between bytes and text and keep no state.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Each sample is the counter's advance over a call into the firmware, whose low bits wander with caches and
// interrupts; this many of them carry far more than the digest's 256 bits.
constexpr size_t kJitterSamples = 512;

Result<void> DigestOf(const ChapAlgorithm& algorithm, std::span<const Bytes> pieces, MutableBytes digest) {
  Buffer state = TRY(Buffer::OfSize(algorithm.state_size()));
  // Declared after the buffer, so it runs before the buffer is freed, on early error returns too;
  // the state has absorbed the secret by then.
  const ScopeExit wipe([&] { MemoryZero(state); });
  TRY(algorithm.start(state));
  for (const Bytes piece : pieces) TRY(algorithm.feed(state, piece));
  return algorithm.finish(state, digest);
}

Result<void> FillFromProtocol(MutableBytes bytes) {
  // The null algorithm asks for the protocol's default one.
  auto* protocol = FindProtocolInterface<EFI_RNG_PROTOCOL>();
  if (protocol == nullptr) return EFI_NOT_FOUND;
  return protocol->GetRNG(protocol, nullptr, bytes.size(), bytes.data());
}

void FillFromJitter(MutableBytes bytes) {
  std::array<uint64_t, kJitterSamples> samples;
  for (uint64_t& sample : samples) {
    const uint64_t before = hardware::ReadTimeStampCounter();
    uint64_t count = 0;
    Ignore(BootServices().GetNextMonotonicCount(&count));
    // The shift binds before the XOR: the count's low 16 bits land in the sample's top 16 bits,
    // away from the quickly changing low bits of the time difference.
    sample = (hardware::ReadTimeStampCounter() - before) ^ count << 48;
  }
  // A block counter makes each 32 bytes of a longer request a digest of its own.
  for (uint32_t block = 0; !bytes.empty(); ++block) {
    std::array<uint8_t, crypto::kSha256DigestSize> digest{};
    const Bytes pieces[] = {BytesOf(block), BytesOf(samples)};
    if (!DigestOf(kChapHashTable[0], pieces, digest)) {
      // Without memory for the digest the counters alone must do.
      for (size_t index = 0; index < digest.size(); ++index)
        digest[index] = uint8_t(samples[index] ^ samples[index] >> 8);
    }
    // A request of 40 bytes takes 32 from block 0 and the first 8 of block 1.
    const size_t count = std::min(bytes.size(), digest.size());
    MemoryMove(bytes, Bytes(digest).first(count));
    bytes = bytes.subspan(count);
  }
  // The output can be computed again from the samples, so they do not stay on the stack.
  MemoryZero(MutableBytesOf(samples));
}

}  // namespace

const ChapAlgorithm* FindChapAlgorithm(uint64_t number) {
  for (const ChapAlgorithm& algorithm : kChapHashTable) {
    // Compared in 64 bits, so a peer's 0x100000007 is not cut down to 7.
    if (algorithm.number == number) return &algorithm;
  }
  return nullptr;
}

Result<void> ComputeChapResponse(uint8_t identifier, std::string_view secret, Bytes challenge,
                                 const ChapAlgorithm& algorithm, MutableBytes response) {
  if (secret.size() < kChapShortestSecret) return EFI_PROTOCOL_ERROR;
  if (response.size() < algorithm.digest_size) return EFI_BUFFER_TOO_SMALL;
  const Bytes pieces[] = {BytesOf(identifier), BytesOf(secret), challenge};
  const Result<void> outcome = DigestOf(algorithm, pieces, response.first(algorithm.digest_size));
  // Lack of memory keeps its own code; other digest failures become a protocol error.
  if (!outcome && outcome.error() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  return outcome ? Result<void>() : EFI_PROTOCOL_ERROR;
}

Result<std::string_view> FormatHexValueText(Bytes bytes, std::span<char> text) {
  if (bytes.empty()) return EFI_INVALID_PARAMETER;
  // Sixteen bytes make 34 characters and need room for 35; the returned view leaves the terminator
  // out.
  const size_t length = 2 * bytes.size() + 2;
  if (text.size() < length + 1) return EFI_BUFFER_TOO_SMALL;
  text[0] = '0';
  text[1] = 'x';
  for (size_t index = 0; index < bytes.size(); ++index) {
    text[2 + 2 * index] = kHexDigits[bytes[index] >> 4];
    text[3 + 2 * index] = kHexDigits[bytes[index] & 0xF];
  }
  text[length] = '\0';
  return std::string_view(text.data(), length);
}

Result<size_t> ParseHexValueText(std::string_view text, MutableBytes bytes) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  // A lone "0x" is empty by now and is refused here.
  if (text.empty() || text.size() % 2 != 0) return EFI_INVALID_PARAMETER;
  const size_t count = text.size() / 2;
  if (count > bytes.size()) return EFI_BUFFER_TOO_SMALL;
  // All digits are checked before the first write, so a bad text leaves the output untouched.
  for (const char digit : text) {
    if (!IsAsciiHexDigit(digit)) return EFI_INVALID_PARAMETER;
  }
  for (size_t index = 0; index < count; ++index) {
    // "1F" gives 1 << 4 | 15, which is 31.
    bytes[index] = uint8_t(AsciiHexDigitValue(text[2 * index]) << 4 | AsciiHexDigitValue(text[2 * index + 1]));
  }
  return count;
}

void FillRandomBytes(MutableBytes bytes) {
  if (bytes.empty() || FillFromProtocol(bytes)) return;
  FillFromJitter(bytes);
}

}  // namespace lumvo::network::iscsi
