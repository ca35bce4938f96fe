// Chunked bodies decoded whole and in any split, and broken framing refused.
#include "network/http_boot/body_decoder.h"

#include <gtest/gtest.h>

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using network::http_boot::BodyDecoder;

struct Decoded {
  EFI_STATUS status;
  std::string data;
  bool complete;
};

// The body fed in pieces of the given size.
Decoded Decode(std::string_view body, size_t piece, bool chunked = true) {
  BodyDecoder decoder(chunked);
  std::string data;
  const auto store = [&](Bytes run) -> Result<void> {
    data.append(AsAscii(run));
    return {};
  };
  for (size_t at = 0; at < body.size(); at += piece) {
    const auto part = body.substr(at, piece);
    if (const auto fed = decoder.Feed(BytesAt(part.data(), part.size()), store); !fed)
      return {fed.error(), data, false};
  }
  EXPECT_EQ(decoder.Parsed(), data.size());
  return {EFI_SUCCESS, data, decoder.Complete()};
}

TEST(BodyDecoderTest, ChunksAreJoinedWhateverTheSplit) {
  const std::string_view body = "5;name=value\r\nhello\r\nA \r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n";
  for (const size_t piece : {1UL, 2UL, 7UL, body.size()}) {
    const Decoded decoded = Decode(body, piece);
    EXPECT_EQ(decoded.status, EFI_SUCCESS) << piece;
    EXPECT_EQ(decoded.data, "hello0123456789");
    EXPECT_TRUE(decoded.complete);
  }
  EXPECT_FALSE(Decode("5\r\nhel", 3).complete);
  const Decoded identity = Decode("0\r\n\r\n", 2, false);
  EXPECT_EQ(identity.data, "0\r\n\r\n");
  EXPECT_FALSE(identity.complete);
}

TEST(BodyDecoderTest, BrokenFramingAndOverflowingSizesAreRefused) {
  struct Row {
    std::string_view body;
    EFI_STATUS status;
  };
  const Row rows[] = {
      {"5\r\nhelloX\r\n0\r\n\r\n", EFI_ABORTED},        // no CR LF after the data
      {"5\nhello\r\n0\r\n\r\n", EFI_ABORTED},           // a bare LF after the size
      {"\r\nhello", EFI_ABORTED},                       // no digits
      {"g\r\n", EFI_ABORTED},                           // no hexadecimal digit
      {"0\r\n\r\nmore", EFI_ABORTED},                   // bytes behind the end
      {"0\r\nTrailer\n\r\n", EFI_ABORTED},              // a trailer line without its CR
      {"FFFFFFFFFFFFFFEF\r\n", EFI_SUCCESS},            // the last digit still fits
      {"FFFFFFFFFFFFFFFF\r\n", EFI_INVALID_PARAMETER},  // sizes that near the top are refused
      {"10000000000000000\r\n", EFI_INVALID_PARAMETER},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Decode(row.body, 1).status, row.status) << row.body;
    EXPECT_EQ(Decode(row.body, row.body.size()).status, row.status) << row.body;
  }

  // A store that fails stops the decoder for good.
  BodyDecoder decoder(true);
  const auto refuse = [](Bytes) -> Result<void> { return EFI_ABORTED; };
  const auto accept = [](Bytes) -> Result<void> { return {}; };
  const std::string_view body = "3\r\nabc\r\n";
  EXPECT_STATUS(decoder.Feed(BytesAt(body.data(), body.size()), refuse), EFI_ABORTED);
  EXPECT_STATUS(decoder.Feed(BytesAt(body.data(), 1), accept), EFI_ABORTED);
}

}  // namespace
}  // namespace lumvo::tests
