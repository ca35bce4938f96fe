// The compressor's bytes, the decoder's answers to them and to broken streams, and an outside decoder's view.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/formats/compressed_image.h"
#include "shell/commands/debug/files/compressor.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using shell::commands::debug::files::CompressBuffer;

Blob Compress(const Blob& input) {
  uint64_t size = 0;
  EXPECT_EQ(CompressBuffer(input, nullptr, size), EFI_BUFFER_TOO_SMALL);
  Blob output(size);
  EXPECT_EQ(CompressBuffer(input, output.data(), size), EFI_SUCCESS);
  EXPECT_EQ(size, output.size());
  return output;
}

Result<Blob> Decompress(Bytes compressed) {
  const CompressedImage image = TRY(CompressedImage::Parse(compressed));
  Blob output(image.size);
  Blob scratch(CompressedImage::kScratchSize);
  TRY(image.UnpackTo(output, scratch));
  return output;
}

Blob TextOf(size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog " +
            std::to_string(line * 7919 % 1000) + "\n";
  }
  text.resize(size);
  return ToVector(BytesOf(text));
}

Blob RandomOf(size_t size, uint32_t seed = 1) {
  std::mt19937 generator(seed);
  Blob bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

class Compression : public testing::Test {
  Machine machine_;  // For pool memory.
};

// Worked out by hand from the steps of the encoder: "ab" is two literals of one-bit codes. The block gives 2 symbols;
// the Extra code has lengths 0 0 1 1 (a long zero run and length 1), then Char&Len lists 99 lengths as a run of 97
// zeros and two ones; one Position symbol, 0; then the bits 0 and 1.
TEST_F(Compression, GivesTheFixedBytes) {
  EXPECT_EQ(Compress({}), Blob({8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Compress({'a', 'b'}), Blob({10, 0, 0, 0, 2, 0, 0, 0,                               // the sizes
                                        0x00, 0x02, 0x20, 0x04, 0x26, 0x31, 0x37, 0x00, 0x40,  // the block
                                        0x00}));
}

TEST_F(Compression, ComesBackWhole) {
  Blob mixed = TextOf(100'000);
  const Blob noise = RandomOf(30'000, 7);
  mixed.insert(mixed.begin() + 40'000, noise.begin(), noise.end());
  const Blob inputs[] = {{},
                         {0x5A},
                         Blob(1000, 'x'),
                         Blob(300'000, 0),
                         TextOf(20'000),
                         RandomOf(70'000),
                         mixed,
                         Blob({1, 2, 3, 1, 2, 3, 1, 2, 4, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 4})};
  for (const Blob& input : inputs) {
    const Blob compressed = Compress(input);
    EXPECT_EQ(Load<uint32_t>(compressed, 0), compressed.size() - 8) << input.size();
    EXPECT_EQ(Load<uint32_t>(compressed, 4), input.size());
    EXPECT_EQ(compressed.back(), 0);
    const Result<Blob> decompressed = Decompress(compressed);
    ASSERT_OK(decompressed) << input.size();
    EXPECT_TRUE(*decompressed == input) << input.size();
  }
  // Text and zeros shrink a lot; random bytes grow by little.
  EXPECT_LT(Compress(TextOf(100'000)).size(), 20'000u);
  EXPECT_LT(Compress(Blob(300'000, 0)).size(), 400u);
  EXPECT_LT(Compress(RandomOf(70'000)).size(), 71'000u);
}

// A repeated byte is one literal, then matches of distance 1 as long as the rest allows.
TEST_F(Compression, CodesARunAsMatchesOfDistanceOne) {
  EXPECT_LT(Compress(Blob(256 * 8 + 1, 'z')).size(), Compress({'z', 'y', 'x'}).size() + 8);
}

TEST_F(Compression, StopsAtTheDestinationsEnd) {
  const Blob input = TextOf(5000);
  const Blob whole = Compress(input);
  Blob short_output(whole.size() + 16, 0xEE);
  uint64_t size = whole.size() - 1;
  EXPECT_EQ(CompressBuffer(input, short_output.data(), size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, whole.size());
  EXPECT_TRUE(std::equal(whole.begin(), whole.end() - 1, short_output.begin()));
  EXPECT_TRUE(std::all_of(short_output.begin() + static_cast<ptrdiff_t>(whole.size()) - 1, short_output.end(),
                          [](uint8_t byte) { return byte == 0xEE; }));
}

TEST_F(Compression, RefusesBrokenStreams) {
  const Blob input = TextOf(3000);
  const Blob good = Compress(input);
  // A header that is short or claims more than follows.
  EXPECT_STATUS(CompressedImage::Parse(Bytes(good).first(7)), EFI_INVALID_PARAMETER);
  Blob claims_more = good;
  Store<uint32_t>(claims_more, 0, static_cast<uint32_t>(good.size() - 7));
  EXPECT_STATUS(CompressedImage::Parse(claims_more), EFI_INVALID_PARAMETER);

  // A stream cut anywhere ends early.
  for (size_t kept = 0; kept + 8 < good.size() - 1; ++kept) {
    Blob cut(good.begin(), good.begin() + 8 + static_cast<ptrdiff_t>(kept));
    Store<uint32_t>(cut, 0, static_cast<uint32_t>(kept));
    EXPECT_STATUS(Decompress(cut), EFI_INVALID_PARAMETER) << kept;
  }
  // A changed byte gives an error or other bytes of the right size, never more.
  for (size_t at = 8; at < good.size(); ++at) {
    Blob changed = good;
    changed[at] ^= 0x24;
    const Result<Blob> outcome = Decompress(changed);
    if (outcome) EXPECT_EQ(outcome->size(), input.size());
  }
  // Output and scratch that are too small.
  const CompressedImage image = Must(CompressedImage::Parse(good));
  Blob output(input.size() - 1);
  Blob scratch(CompressedImage::kScratchSize);
  EXPECT_STATUS(image.UnpackTo(output, scratch), EFI_INVALID_PARAMETER);
  output.resize(input.size());
  scratch.resize(1000);
  EXPECT_STATUS(image.UnpackTo(output, scratch), EFI_INVALID_PARAMETER);
}

// Streams made by hand: a size of 2 with the block of "ab" whose codes are changed.
TEST_F(Compression, RefusesCodesThatBreakTheRules) {
  const auto stream_of = [](std::string bits) {
    bits.resize((bits.size() + 7) / 8 * 8, '0');
    Blob bytes = {0, 0, 0, 0, 2, 0, 0, 0};
    for (size_t at = 0; at < bits.size(); at += 8)
      bytes.push_back(static_cast<uint8_t>(std::stoi(bits.substr(at, 8), nullptr, 2)));
    bytes.push_back(0);
    Store<uint32_t>(bytes, 0, static_cast<uint32_t>(bytes.size() - 8));
    return bytes;
  };
  const std::string size = "0000000000000010";
  const std::string extra =
      "00100"
      "000"
      "000"
      "001"
      "00"
      "001";
  const std::string char_len =
      "001100011"
      "0"
      "001001101"
      "1"
      "1";
  const std::string position =
      "0000"
      "0000";
  ASSERT_EQ(Decompress(stream_of(size + extra + char_len + position + "01")), Blob({'a', 'b'}));
  // Three Extra codes of length 1 overlap.
  EXPECT_STATUS(Decompress(stream_of(size +
                                     "00100"
                                     "000"
                                     "001"
                                     "001"
                                     "00"
                                     "001" +
                                     char_len + position + "01")),
                EFI_INVALID_PARAMETER);
  // A run of zeros past the count of lengths.
  EXPECT_STATUS(Decompress(stream_of(size + extra +
                                     "001100011"
                                     "0"
                                     "001010000"
                                     "1"
                                     "1" +
                                     position + "01")),
                EFI_INVALID_PARAMETER);
  // More Char&Len lengths than symbols, and a single Position symbol beyond them.
  EXPECT_STATUS(Decompress(stream_of(size + extra + "111111111" + position)), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(Decompress(stream_of(size + extra + char_len +
                                     "0000"
                                     "1110" +
                                     "01")),
                EFI_INVALID_PARAMETER);
  // A match before the first byte: Char&Len has only symbol 256, Position only 0.
  EXPECT_STATUS(Decompress(stream_of("0000000000000001"
                                     "00000"
                                     "00000"
                                     "000000000"
                                     "100000000" +
                                     position)),
                EFI_INVALID_PARAMETER);
}

// The same bit stream is LHA's -lh5- method, so an archiver that knows nothing of this code can check it.
TEST_F(Compression, IsReadByAnOutsideDecoder) {
  const Blob input = [] {
    Blob bytes = TextOf(120'000);
    const Blob noise = RandomOf(20'000, 3);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    bytes.insert(bytes.end(), 9000, 0);
    return bytes;
  }();
  const Blob compressed = Compress(input);
  const Bytes stream = Bytes(compressed).subspan(8);
  // A level 0 header: size, sum, method, sizes, time, attribute, level, name, CRC-16 of the data (0: unchecked).
  const std::string name = "data";
  Blob header = {0, 0, '-', 'l', 'h', '5', '-'};
  const auto append32 = [&](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<uint8_t>(value >> shift));
  };
  append32(static_cast<uint32_t>(stream.size()));
  append32(static_cast<uint32_t>(input.size()));
  append32(0x5A210000);
  header.push_back(0x20);
  header.push_back(0);
  header.push_back(static_cast<uint8_t>(name.size()));
  header.insert(header.end(), name.begin(), name.end());
  // The CRC-16 (polynomial 0xA001, reflected) of the original bytes.
  uint16_t crc = 0;
  for (const uint8_t byte : input) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  header.push_back(static_cast<uint8_t>(crc));
  header.push_back(static_cast<uint8_t>(crc >> 8));
  header[0] = static_cast<uint8_t>(header.size() - 2);
  uint8_t sum = 0;
  for (size_t at = 2; at < header.size(); ++at) sum = static_cast<uint8_t>(sum + header[at]);
  header[1] = sum;

  std::string folder = std::filesystem::temp_directory_path() / "lumvo-lha-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::filesystem::path archive = std::filesystem::path(folder) / "test.lzh";
  {
    std::ofstream file(archive, std::ios::binary);
    file.write(reinterpret_cast<const char*>(header.data()), std::ssize(header));
    file.write(reinterpret_cast<const char*>(stream.data()), std::ssize(stream));
    file.put(0);
  }
  const std::string command = "cd " + folder + " && lha xq test.lzh >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream extracted(std::filesystem::path(folder) / name, std::ios::binary);
  const Blob output{std::istreambuf_iterator<char>(extracted), {}};
  EXPECT_TRUE(output == input) << output.size();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumvo::tests
