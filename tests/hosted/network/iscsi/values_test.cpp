// The texts of the login: key=value pairs, numbers, CHAP's hexadecimal values and digests, and serial numbers.
#include "network/iscsi/chap.h"
#include "network/iscsi/key_text.h"
#include "network/iscsi/session.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

// Feeds literal texts, bytes and numbers to the iSCSI login helpers and compares the results with
// values written out by hand, so no connection is involved. Text turns a string view into the
// bytes the key parser takes, keeping embedded zeros because the view carries its own length. The
// tests share no state: a test that needs a Machine builds its own, and output buffers are local.
// Refused inputs stand beside accepted ones, so each test also marks where a helper stops
// accepting.
Bytes Text(std::string_view text) { return BytesAt(text.data(), text.size()); }

TEST(IscsiKeyText, ParsesPairsWithinTheirSegment) {
  Machine machine;
  // The length is spelled out because a view made from a plain literal would end at the first
  // zero. 14 counts 4 + 6 + 4 bytes and leaves out the literal's own final zero, which would read
  // as an empty pair.
  KeyValueList keys = Must(KeyValueList::ParseKeyValueText(Text(std::string_view("A=1\0B=x=y\0A=2\0", 14))));
  EXPECT_EQ(keys.size(), 3u);
  // Taking a key removes its first occurrence, so the repeated A gives 1, then 2, then nothing. B
  // shows that a pair splits at its first '=' and keeps later ones in the value.
  EXPECT_EQ(keys.TakeKeyValue("A"), "1");
  EXPECT_EQ(keys.TakeKeyValue("B"), "x=y");
  EXPECT_EQ(keys.TakeKeyValue("A"), "2");
  EXPECT_EQ(keys.TakeKeyValue("A"), std::nullopt);
  EXPECT_TRUE(Must(KeyValueList::ParseKeyValueText({})).empty());
  // A last pair without its terminator, and a pair without '=', are refused whole.
  EXPECT_STATUS(KeyValueList::ParseKeyValueText(Text(std::string_view("A=1\0B=2", 7))), EFI_PROTOCOL_ERROR);
  EXPECT_STATUS(KeyValueList::ParseKeyValueText(Text(std::string_view("A=1\0B\0", 6))), EFI_PROTOCOL_ERROR);
  // A lone terminator is an empty pair without '=', which is refused, while input of no bytes at
  // all is an empty list.
  EXPECT_STATUS(KeyValueList::ParseKeyValueText(Text(std::string_view("\0", 1))), EFI_PROTOCOL_ERROR);
}

TEST(IscsiKeyText, NumbersAreDecimalOrHexadecimal) {
  // UINT64_MAX is the answer for text that is not a number. The last two cases are both 2^64, one
  // more than fits, and must be refused instead of wrapping to 0.
  const std::pair<std::string_view, uint64_t> cases[] = {
      {"8192", 8192},
      {"0x2000", 8192},
      {"0X1f", 31},
      {"0", 0},
      {"", UINT64_MAX},
      {"0x", UINT64_MAX},
      {"12a", UINT64_MAX},
      {"-1", UINT64_MAX},
      {" 1", UINT64_MAX},
      {"18446744073709551616", UINT64_MAX},
      {"0x10000000000000000", UINT64_MAX},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseChapNumberText(text), value) << text;
}

TEST(IscsiChap, HexValuesBothWays) {
  // Two bytes need seven characters: the prefix, four digits and a terminator. The returned view
  // leaves the terminator out, and a span of six is one short.
  std::array<char, 7> text;
  const uint8_t bytes[] = {0x01, 0xAB};
  EXPECT_EQ(Must(FormatHexValueText(bytes, text)), "0x01AB");
  EXPECT_EQ(text[6], '\0');
  EXPECT_STATUS(FormatHexValueText(bytes, std::span(text).first(6)), EFI_BUFFER_TOO_SMALL);
  EXPECT_STATUS(FormatHexValueText({}, text), EFI_INVALID_PARAMETER);

  std::array<uint8_t, 2> parsed{};
  // The prefix may be missing, and the case of prefix and digits does not matter.
  for (const std::string_view value : {"0x01AB", "01ab", "0X01aB"}) {
    EXPECT_EQ(Must(ParseHexValueText(value, parsed)), 2u) << value;
    EXPECT_EQ(parsed, (std::array<uint8_t, 2>{0x01, 0xAB}));
  }
  // An odd number of digits is refused, not padded. Three bytes for a buffer of two are refused as
  // too small, not cut off.
  const std::pair<std::string_view, EFI_STATUS> refused[] = {
      {"0x1AB", EFI_INVALID_PARAMETER},  {"", EFI_INVALID_PARAMETER},        {"0x", EFI_INVALID_PARAMETER},
      {"0x01AG", EFI_INVALID_PARAMETER}, {"0x01AB02", EFI_BUFFER_TOO_SMALL},
  };
  for (const auto& [value, status] : refused) EXPECT_STATUS(ParseHexValueText(value, parsed), status) << value;
}

TEST(IscsiChap, ResponsesAreTheDigestOfIdentifierSecretAndChallenge) {
  Machine machine;
  std::array<uint8_t, 16> challenge;
  for (size_t index = 0; index < challenge.size(); ++index) challenge[index] = uint8_t(index);
  std::array<uint8_t, 32> response{};
  // The first 7 is the identifier and the second picks the algorithm; they are equal by
  // coincidence. The next call changes the algorithm alone.
  ASSERT_OK(ComputeChapResponse(7, "secretsecret", challenge, *FindChapAlgorithm(7), response));
  EXPECT_EQ(ToVector(response), BytesOfHex("cf08f83eb6fac1778026846c2914297e19faa06ab011ae8fc9d51a3c10f20a49"));
  // Cleared so that the second half can show that the 16-byte digest leaves the rest of the buffer
  // untouched.
  response = {};
  ASSERT_OK(ComputeChapResponse(7, "secretsecret", challenge, *FindChapAlgorithm(5), response));
  EXPECT_EQ(ToVector(Bytes(response).first(16)), BytesOfHex("6ecf51cbe0f7ac32d9cd952f3fd639c0"));
  EXPECT_EQ(ToVector(Bytes(response).subspan(16)), std::vector<uint8_t>(16, 0));

  // Eleven characters are refused where the twelve above are accepted.
  EXPECT_STATUS(ComputeChapResponse(7, "secretsecre", challenge, *FindChapAlgorithm(7), response), EFI_PROTOCOL_ERROR);
  EXPECT_EQ(FindChapAlgorithm(6), nullptr);
  EXPECT_EQ(kChapAlgorithmOffer, "7,5");
}

TEST(IscsiChap, RandomBytesComeWithAndWithoutTheProtocol) {
  for (const bool random_numbers : {true, false}) {
    Machine machine({.random_numbers = random_numbers});
    std::array<uint8_t, 40> first{}, second{};
    FillRandomBytes(first);
    FillRandomBytes(second);
    EXPECT_NE(first, second) << random_numbers;
    // The last 8 of 40 bytes are checked on their own, so a fill that stopped after 32 would be
    // noticed.
    EXPECT_NE(ToVector(Bytes(first).subspan(32)), std::vector<uint8_t>(8, 0)) << random_numbers;
  }
}

TEST(IscsiSequence, SerialNumbersWrap) {
  EXPECT_EQ(CompareSerial(5, 5), SerialOrder::kEqual);
  EXPECT_EQ(CompareSerial(0, 0xFFFFFFFF), SerialOrder::kAhead);
  EXPECT_EQ(CompareSerial(0xFFFFFFFF, 0), SerialOrder::kBehind);
  // The distance is taken modulo 2^32. From 5, a distance of 0x80000000 still counts as ahead, and
  // one more, 0x80000001, counts as behind.
  EXPECT_EQ(CompareSerial(0x80000005, 5), SerialOrder::kAhead);
  EXPECT_EQ(CompareSerial(0x80000006, 5), SerialOrder::kBehind);
  uint32_t expected = 0xFFFFFFFF;
  // A match moves the expected number on, here from 0xFFFFFFFF round to 0. A number ahead of it
  // means a gap and is an error, one behind it gives EFI_NOT_READY, and neither moves it.
  EXPECT_OK(CheckStatusSequence(expected, 0xFFFFFFFF));
  EXPECT_EQ(expected, 0u);
  EXPECT_STATUS(CheckStatusSequence(expected, 1), EFI_PROTOCOL_ERROR);
  EXPECT_STATUS(CheckStatusSequence(expected, 0xFFFFFFFE), EFI_NOT_READY);
  EXPECT_EQ(expected, 0u);
}

}  // namespace
}  // namespace lumvo::tests
