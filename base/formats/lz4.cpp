// The LZ4 block decoder. Every boot runs it over the whole DXE volume, often on an emulated processor, so it works on
// bare pointers and copies in words.
#include "base/formats/lz4.h"

#include "base/memory/byte_reader.h"

namespace lumvo::inline base {
namespace {

// A sequence is a token with two 4-bit lengths, literals, and a match: a copy of earlier output. The last has no match.
constexpr unsigned kLengthBits = 4;
constexpr size_t kLongLength = 15;
constexpr uint8_t kLengthGoesOn = 255;
constexpr size_t kShortestMatch = 4;
constexpr size_t kStep = 2 * sizeof(uint64_t);

[[gnu::always_inline]] inline size_t ReadLength(size_t length, const uint8_t*& input, const uint8_t* end) {
  if (length != kLongLength) return length;
  while (input != end) {
    length += *input;
    if (*input++ != kLengthGoesOn) return length;
  }
  return UINT32_MAX;
}

// Copies upwards, so a match may run into its own output. With slack, up to kStep bytes too many are copied.
[[gnu::always_inline]] inline void Copy(uint8_t* to, const uint8_t* from, size_t length, bool has_slack) {
  const uint8_t* end = to + length;
  if (!has_slack) {
    while (to != end) *to++ = *from++;
    return;
  }
  do {
    __builtin_memcpy(to, from, sizeof(uint64_t));
    __builtin_memcpy(to + sizeof(uint64_t), from + sizeof(uint64_t), sizeof(uint64_t));
    to += kStep;
    from += kStep;
  } while (to < end);
}

bool Decode(Bytes block, MutableBytes unpacked) {
  const uint8_t* input = block.data();
  const uint8_t* const input_end = input + block.size();
  uint8_t* output = unpacked.data();
  const auto input_left = [&] { return static_cast<size_t>(input_end - input); };
  const auto output_done = [&] { return static_cast<size_t>(output - unpacked.data()); };
  const auto output_left = [&] { return unpacked.size() - output_done(); };

  while (input_left() != 0) {
    const uint8_t token = *input++;
    const size_t literals = ReadLength(token >> kLengthBits, input, input_end);
    if (literals > input_left() || literals > output_left()) return false;
    Copy(output, input, literals, literals + kStep <= input_left() && literals + kStep <= output_left());
    input += literals;
    output += literals;

    uint16_t distance = 0;
    if (input_left() < sizeof(distance)) break;
    __builtin_memcpy(&distance, input, sizeof(distance));
    input += sizeof(distance);
    const size_t match = ReadLength(token & kLongLength, input, input_end) + kShortestMatch;
    if (distance == 0 || distance > output_done() || match > output_left()) return false;
    if (distance == 1 && match > kStep) {
      __builtin_memset(output, output[-1], match);  // The padding between an image's sections.
    } else {
      Copy(output, output - distance, match, distance >= sizeof(uint64_t) && match + kStep <= output_left());
    }
    output += match;
  }
  return input_left() == 0 && output_left() == 0;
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
