// The decoder of the standard's compressed form. Its input comes from files and option ROMs, so every count, length,
// code and distance is checked before it is used, and reading past the stream is an error rather than zeros.
#include "base/formats/compressed_image.h"

#include <algorithm>
#include <array>
#include <new>

#include "base/memory/byte_reader.h"
#include "base/memory/sizes.h"

namespace lumvo::inline base {
namespace {

using namespace compressed_form;

constexpr unsigned kFirstMatchSymbol = kLiteralSymbols;

// Bits are taken from the most significant end of each byte.
class BitReader {
 public:
  explicit BitReader(Bytes bytes) : next_(bytes.begin()), end_(bytes.end()) { Refill(); }

  // Up to 16 bits, without taking them; past the end they are zeros.
  uint32_t Peek(unsigned count) const { return count == 0 ? 0 : static_cast<uint32_t>(window_ >> (64 - count)); }

  // Fails once more bits are taken than the stream has.
  Result<void> Skip(unsigned count) {
    window_ <<= count;
    held_ -= count;
    if (held_ < padding_) return EFI_INVALID_PARAMETER;
    Refill();
    return {};
  }

  Result<uint32_t> Read(unsigned count) {
    const uint32_t value = Peek(count);
    TRY(Skip(count));
    return value;
  }

 private:
  static constexpr unsigned kRefillBelow = 57;

  void Refill() {
    for (; held_ < kRefillBelow; held_ += 8) {
      uint64_t byte = 0;
      if (next_ != end_) {
        byte = *next_++;
      } else {
        padding_ += 8;
      }
      window_ |= byte << (56 - held_);
    }
  }

  Bytes::iterator next_;
  Bytes::iterator end_;
  uint64_t window_ = 0;
  unsigned held_ = 0;     // Bits in the window, from its top.
  unsigned padding_ = 0;  // Of those, the zeros at its bottom that lie past the end.
};

// A canonical code: the codes of each length are consecutive, in the order of the symbols.
class HuffmanTable {
 public:
  // The form of a table in which only one symbol occurs; it takes no bits.
  void SetSingle(uint16_t symbol) {
    single_ = true;
    single_symbol_ = symbol;
  }

  // Lengths whose codes would overlap are refused; a code with gaps is not, but its gaps cannot be decoded.
  Result<void> Build(std::span<const uint8_t> lengths) {
    single_ = false;
    std::ranges::fill(count_, 0);
    std::ranges::fill(fast_, 0);
    for (const uint8_t length : lengths) {
      if (length > kLongestCode) return EFI_INVALID_PARAMETER;
      ++count_[length];
    }
    count_[0] = 0;
    uint32_t room = 1u << kLongestCode;
    uint32_t code = 0;
    uint16_t placed = 0;
    for (unsigned length = 1; length <= kLongestCode; ++length) {
      const uint32_t used = count_[length] << (kLongestCode - length);
      if (used > room) return EFI_INVALID_PARAMETER;
      room -= used;
      first_code_[length] = code;
      first_index_[length] = placed;
      code = (code + count_[length]) << 1;
      placed += count_[length];
    }
    std::array<uint32_t, kLongestCode + 1> next_code = first_code_;
    std::array<uint16_t, kLongestCode + 1> next_index = first_index_;
    for (uint16_t symbol = 0; symbol < lengths.size(); ++symbol) {
      const unsigned length = lengths[symbol];
      if (length == 0) continue;
      symbols_[next_index[length]++] = symbol;
      const uint32_t symbol_code = next_code[length]++;
      if (length > kFastBits) continue;
      const unsigned spread = kFastBits - length;
      const uint16_t entry = static_cast<uint16_t>(symbol << kLengthFieldBits | length);
      std::fill_n(&fast_[symbol_code << spread], size_t{1} << spread, entry);
    }
    return {};
  }

  Result<uint16_t> Decode(BitReader& bits) const {
    if (single_) return single_symbol_;
    const uint32_t window = bits.Peek(kLongestCode);
    if (const uint16_t entry = fast_[window >> (kLongestCode - kFastBits)]; entry != 0) {
      TRY(bits.Skip(entry & kLengthFieldMask));
      return static_cast<uint16_t>(entry >> kLengthFieldBits);
    }
    for (unsigned length = kFastBits + 1; length <= kLongestCode; ++length) {
      const uint32_t rank = (window >> (kLongestCode - length)) - first_code_[length];
      if (rank >= count_[length]) continue;
      TRY(bits.Skip(length));
      return symbols_[first_index_[length] + rank];
    }
    return EFI_INVALID_PARAMETER;
  }

 private:
  static constexpr unsigned kFastBits = 10;
  static constexpr unsigned kLengthFieldBits = 5;
  static constexpr uint16_t kLengthFieldMask = (1u << kLengthFieldBits) - 1;

  bool single_ = true;
  uint16_t single_symbol_ = 0;
  std::array<uint32_t, kLongestCode + 1> count_{};
  std::array<uint32_t, kLongestCode + 1> first_code_{};
  std::array<uint16_t, kLongestCode + 1> first_index_{};
  std::array<uint16_t, kCharLenSymbols> symbols_{};
  std::array<uint16_t, 1u << kFastBits> fast_{};  // By the next bits: symbol and length of a short code, or 0.
};

class Decoder {
 public:
  Decoder(Bytes stream, MutableBytes output) : bits_(stream), output_(output) {}

  Result<void> Run() {
    size_t done = 0;
    uint32_t block_left = 0;
    while (done < output_.size()) {
      if (block_left == 0) {
        block_left = TRY(ReadBlockHeader());
        continue;
      }
      --block_left;
      const uint16_t symbol = TRY(char_len_.Decode(bits_));
      if (symbol < kFirstMatchSymbol) {
        output_[done++] = static_cast<uint8_t>(symbol);
        continue;
      }
      const size_t length = symbol - kFirstMatchSymbol + kShortestMatch;
      const size_t distance = TRY(ReadPositionValue()) + 1;
      if (distance > done || length > output_.size() - done) return EFI_INVALID_PARAMETER;
      // A match may run into its own output, so bytes go one at a time.
      for (const size_t end = done + length; done < end; ++done) output_[done] = output_[done - distance];
    }
    return {};
  }

 private:
  Result<uint32_t> ReadBlockHeader() {
    const uint32_t symbols = TRY(bits_.Read(kBlockSizeBits));
    TRY(ReadCodeLengths(extra_, kExtraSymbols, kExtraCountBits, kExtraSkipAfter));
    TRY(ReadCharLenLengths());
    TRY(ReadCodeLengths(position_, kPositionSymbols, kPositionCountBits, 0));
    return symbols;
  }

  // A count of 0 is followed by the one symbol that occurs, in as many bits.
  Result<bool> ReadSingle(HuffmanTable& table, unsigned symbols, unsigned count_bits, uint32_t count) {
    if (count > symbols) return EFI_INVALID_PARAMETER;
    if (count != 0) return false;
    const uint32_t symbol = TRY(bits_.Read(count_bits));
    if (symbol >= symbols) return EFI_INVALID_PARAMETER;
    table.SetSingle(static_cast<uint16_t>(symbol));
    return true;
  }

  // Each length in 3 bits, from 7 on in unary. After the entry `skip_after` - 1, 2 bits give a run of zeros.
  Result<void> ReadCodeLengths(HuffmanTable& table, unsigned symbols, unsigned count_bits, unsigned skip_after) {
    const uint32_t count = TRY(bits_.Read(count_bits));
    if (TRY(ReadSingle(table, symbols, count_bits, count))) return {};
    std::ranges::fill(lengths_, 0);
    for (uint32_t index = 0; index < count;) {
      uint32_t length = TRY(bits_.Read(kShortLengthBits));
      if (length == kLongLength) {
        while (TRY(bits_.Read(1)) != 0) {
          if (++length > kLongestCode) return EFI_INVALID_PARAMETER;
        }
      }
      lengths_[index++] = static_cast<uint8_t>(length);
      if (index == skip_after) index += TRY(bits_.Read(kExtraSkipBits));
    }
    return table.Build(std::span(lengths_).first(symbols));
  }

  Result<void> ReadCharLenLengths() {
    const uint32_t count = TRY(bits_.Read(kCharLenCountBits));
    if (TRY(ReadSingle(char_len_, kCharLenSymbols, kCharLenCountBits, count))) return {};
    std::ranges::fill(lengths_, 0);
    for (uint32_t index = 0; index < count;) {
      const uint16_t symbol = TRY(extra_.Decode(bits_));
      if (symbol >= kZeroRunSymbols) {
        lengths_[index++] = static_cast<uint8_t>(symbol - kLengthOffset);
        continue;
      }
      uint32_t run = 1;
      if (symbol == 1) run = TRY(bits_.Read(kShortRunBits)) + kShortRunBase;
      if (symbol == 2) run = TRY(bits_.Read(kLongRunBits)) + kLongRunBase;
      if (run > count - index) return EFI_INVALID_PARAMETER;
      index += run;
    }
    return char_len_.Build(lengths_);
  }

  // The distance less one: its bit length as a symbol, then the bits below the leading one.
  Result<uint32_t> ReadPositionValue() {
    const uint16_t bit_length = TRY(position_.Decode(bits_));
    if (bit_length <= 1) return bit_length;
    const unsigned low_bits = bit_length - 1u;
    return (1u << low_bits) | TRY(bits_.Read(low_bits));
  }

  BitReader bits_;
  MutableBytes output_;
  HuffmanTable char_len_;
  HuffmanTable position_;
  HuffmanTable extra_;
  std::array<uint8_t, kCharLenSymbols> lengths_{};
};

static_assert(sizeof(Decoder) + alignof(Decoder) <= CompressedImage::kScratchSize);

}  // namespace

Result<CompressedImage> CompressedImage::Parse(Bytes source) {
  ByteReader reader(source);
  const auto compressed_size = TRY(reader.Read<uint32_t>());
  const auto size = TRY(reader.Read<uint32_t>());
  return CompressedImage{.size = size, .stream = TRY(reader.Take(compressed_size))};
}

Result<MutableBytes> CompressedImage::UnpackTo(MutableBytes output, MutableBytes scratch) const {
  if (output.size() < size) return EFI_INVALID_PARAMETER;
  const uint64_t skipped = AlignUp(AddressOf(scratch.data()), alignof(Decoder)) - AddressOf(scratch.data());
  if (scratch.size() < skipped || scratch.size() - skipped < sizeof(Decoder)) return EFI_INVALID_PARAMETER;
  Decoder* decoder = new (scratch.data() + skipped) Decoder(stream, output.first(size));
  const Result<void> outcome = decoder->Run();
  decoder->~Decoder();
  TRY(outcome);
  return output.first(size);
}

}  // namespace lumvo::inline base
