// The LZ4 block decoder. Every boot runs it over the whole DXE volume, often on an emulated processor, so it works on
// bare pointers and copies in words.
#include "base/formats/lz4.h"

#include <algorithm>

#include "base/memory/byte_reader.h"

namespace lumvo::inline base {
namespace {

// A sequence is a token with two 4-bit lengths, literals, and a match: a copy of earlier output. The last has no match.
constexpr unsigned kLengthBits = 4;
constexpr size_t kLongLength = 15;
constexpr uint8_t kLengthGoesOn = 255;
constexpr size_t kShortestMatch = 4;
constexpr size_t kDistanceSize = 2;
constexpr size_t kWord = sizeof(uint64_t);
constexpr size_t kStep = 2 * kWord;

// What CopyShortSequence may read or write, whatever the sequence's lengths.
constexpr size_t kShortSequenceRoom = kLongLength + 3 * kWord;

template <size_t kWords>
[[gnu::always_inline]] inline void CopyWords(uint8_t* to, const uint8_t* from) {
#pragma unroll
  for (size_t word = 0; word < kWords; ++word) __builtin_memcpy(to + word * kWord, from + word * kWord, kWord);
}

// Copies upwards, so a match may run into its own output. With slack, up to kStep bytes too many are copied.
[[gnu::always_inline]] inline void Copy(uint8_t* to, const uint8_t* from, size_t length, bool has_slack) {
  const uint8_t* end = to + length;
  if (has_slack) {
    for (; to < end; to += kStep, from += kStep) CopyWords<kStep / kWord>(to, from);
  } else {
    while (to != end) *to++ = *from++;
  }
}

struct Decoder {
  size_t InputLeft() const { return input_end - input; }
  size_t OutputLeft() const { return output_end - output; }
  size_t OutputDone() const { return output - output_start; }

  static size_t DistanceAt(const uint8_t* bytes) { return bytes[0] | bytes[1] << 8; }

  [[gnu::always_inline]] size_t ReadLength(size_t length) {
    if (length != kLongLength) return length;
    while (input != input_end) {
      length += *input;
      if (*input++ != kLengthGoesOn) return length;
    }
    return UINT32_MAX;
  }

  // Most sequences have both lengths in their token and lie far from the ends. An emulator pays for every branch, so
  // these take few: the signs of several differences are tested at once, and the copies have a fixed size.
  [[gnu::always_inline]] bool CopyShortSequence() {
    const auto any_negative = [](auto... differences) { return static_cast<int64_t>((differences | ...)) < 0; };
    if (any_negative(InputLeft() - kShortSequenceRoom, OutputLeft() - kShortSequenceRoom)) return false;
    const size_t literals = *input >> kLengthBits;
    const size_t match = *input & kLongLength;
    const size_t distance = DistanceAt(input + 1 + literals);
    if (any_negative(kLongLength - 1 - literals, kLongLength - 1 - match, distance - kWord, OutputDone() - distance)) {
      return false;
    }
    CopyWords<2>(output, input + 1);
    CopyWords<3>(output + literals, output + literals - distance);
    input += 1 + literals + kDistanceSize;
    output += literals + match + kShortestMatch;
    return true;
  }

  [[gnu::always_inline]] bool CopyAnySequence() {
    const uint8_t token = *input++;
    const size_t literals = ReadLength(token >> kLengthBits);
    const size_t room = std::min(InputLeft(), OutputLeft());
    if (literals > room) return false;
    Copy(output, input, literals, literals + kStep <= room);
    input += literals;
    output += literals;
    if (InputLeft() < kDistanceSize) return InputLeft() == 0;

    const size_t distance = DistanceAt(std::exchange(input, input + kDistanceSize));
    const size_t match = ReadLength(token & kLongLength) + kShortestMatch;
    if (distance == 0 || distance > OutputDone() || match > OutputLeft()) return false;
    if (distance == 1 && match > kStep) {
      __builtin_memset(output, output[-1], match);  // The padding between an image's sections.
    } else {
      Copy(output, output - distance, match, distance >= kWord && match + kStep <= OutputLeft());
    }
    output += match;
    return true;
  }

  const uint8_t* input;
  const uint8_t* input_end;
  uint8_t* output;
  uint8_t* output_start;
  uint8_t* output_end;
};

// Aligned so that it lies in one page: an emulator looks up the target of every jump that leaves its page.
[[gnu::noinline, gnu::aligned(1024)]] bool Decode(Bytes block, MutableBytes unpacked) {
  Decoder decoder{block.data(), block.data() + block.size(), unpacked.data(), unpacked.data(),
                  unpacked.data() + unpacked.size()};
  while (decoder.InputLeft() != 0) {
    while (decoder.CopyShortSequence()) continue;
    if (!decoder.CopyAnySequence()) return false;
  }
  return decoder.OutputLeft() == 0;
}

}  // namespace

Result<Lz4Data> Lz4Data::Parse(Bytes packed) {
  ByteReader reader(packed, EFI_VOLUME_CORRUPTED);
  const auto size = TRY(reader.Read<uint32_t>());
  if (size / kLengthGoesOn > reader.Remaining()) return EFI_VOLUME_CORRUPTED;  // No block expands that much.
  return Lz4Data{size, reader.Rest()};
}

Result<MutableBytes> Lz4Data::UnpackTo(MutableBytes output) const {
  const MutableBytes unpacked = TRY(Slice(output, 0, size, EFI_VOLUME_CORRUPTED));
  if (!Decode(block, unpacked)) return EFI_VOLUME_CORRUPTED;
  return unpacked;
}

}  // namespace lumvo::inline base
