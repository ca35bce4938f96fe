// The response head and the body's end as pure code: what a server may send, what it may not, and that the end is
// found wherever the bytes are cut.
#include "firmware_core/network/http/message.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using namespace firmware_core::network::http;

// Hands over the length as well as the pointer, so a NUL inside the text stays part of the input
// instead of ending it.
Bytes Of(std::string_view text) { return BytesAt(text.data(), text.size()); }

Result<ResponseHead> Parse(std::string_view text) { return ResponseHead::Parse(Of(text)); }

TEST(ResponseHeadTest, ReadsTheStatusAndTrimmedFields) {
  // The blanks around values vary on purpose: none before and one after, no value at all, a space,
  // a tab. The two cookie fields differ only in the case of their names and remain two entries,
  // which makes the count 4.
  const ResponseHead head = Must(Parse(
      "HTTP/1.0 404 Not Found\r\nContent-Type:text/html \r\nX-Empty:\r\nSet-Cookie: a=1\r\nset-cookie:\tb=2\r\n\r\n"));
  EXPECT_EQ(head.minor_version, 0);
  EXPECT_EQ(head.code, 404);
  ASSERT_EQ(head.fields.size(), 4U);
  EXPECT_EQ(head.fields[0].value, "text/html");
  EXPECT_EQ(head.fields[1].value, "");
  // The first of repeated fields is found, whatever the case of its name.
  ASSERT_NE(head.Find("SET-COOKIE"), nullptr);
  EXPECT_EQ(head.Find("SET-COOKIE")->value, "a=1");
  // A missing field gives null, which keeps it apart from one that is present with an empty value,
  // as X-Empty is.
  EXPECT_EQ(head.Find("Location"), nullptr);
  // A reason may be empty, and its blank left out.
  EXPECT_EQ(Must(Parse("HTTP/1.1 204 \r\n\r\n")).code, 204);
  EXPECT_EQ(Must(Parse("HTTP/1.1 200\r\n\r\n")).code, 200);
}

TEST(ResponseHeadTest, RefusesWhatBreaksTheGrammar) {
  // Codes 099 and 600 lie just outside 100 to 599, and 2OO is spelt with letters. The last head
  // lacks only its final LF.
  const std::string_view heads[] = {
      "junk\r\n\r\n",
      "HTTP/2.0 200 OK\r\n\r\n",
      "HTTP/1.1 099 Low\r\n\r\n",
      "HTTP/1.1 600 High\r\n\r\n",
      "HTTP/1.1 2OO OK\r\n\r\n",
      "HTTP/1.1 200OK\r\n\r\n",
      "HTTP/1.1  200 OK\r\n\r\n",
      "HTTP/1.1 200 OK\nServer: x\r\n\r\n",          // A bare LF.
      "HTTP/1.1 200 OK\r\nServer: x\ry\r\n\r\n",     // A bare CR.
      "HTTP/1.1 200 OK\r\nServer: x\r\n y\r\n\r\n",  // A folded line.
      "HTTP/1.1 200 OK\r\nServer x\r\n\r\n",
      "HTTP/1.1 200 OK\r\nServer : x\r\n\r\n",
      "HTTP/1.1 200 OK\r\n: x\r\n\r\n",
      "HTTP/1.1 200 OK\r\nBad\x01Name: x\r\n\r\n",
      "HTTP/1.1 200 OK\r\nServer: x\r\n\r",
  };
  for (const std::string_view head : heads) EXPECT_EQ(StatusOf(Parse(head)), EFI_PROTOCOL_ERROR) << head;
  // The explicit 32 is the full length with the NUL counted. Without it the string would end after
  // "Server: a", and the head would be refused for being cut short, not for the NUL.
  const std::string with_nul("HTTP/1.1 200 OK\r\nServer: a\0b\r\n\r\n", 32);
  EXPECT_EQ(StatusOf(Parse(with_nul)), EFI_PROTOCOL_ERROR);

  std::string endless = "HTTP/1.1 200 OK\r\n";
  // The <= adds kHeaderFieldLimit + 1 fields, one more than the limit. Each is well formed, so
  // only their number can be at fault.
  for (size_t count = 0; count <= kHeaderFieldLimit; ++count) endless += "A: b\r\n";
  EXPECT_EQ(StatusOf(Parse(endless + "\r\n")), EFI_PROTOCOL_ERROR);
}

TEST(ResponseHeadTest, FindsTheEndAsItTricklesInAndBoundsIt) {
  const std::string answer = "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nbody";
  // One variable goes to every call over the same growing text. It is set back to 0 below before
  // another text is searched.
  size_t searched = 0;
  std::optional<size_t> found;
  size_t arrived = 0;
  while (!found && arrived < answer.size()) found = Must(FindHeadEnd(Of(answer).first(++arrived), searched));
  EXPECT_EQ(found, answer.size() - 4);
  // The head is 30 of the 34 bytes. Stopping at 30 shows that the end is reported with the very
  // byte that completes it, and that the body is not needed to see it.
  EXPECT_EQ(arrived, answer.size() - 4);

  // Longer than kHeadLimit and without a blank line, so the answer must be an error and not a
  // request for more bytes.
  const std::string endless = "HTTP/1.1 200 OK\r\n" + std::string(kHeadLimit, 'a');
  searched = 0;
  EXPECT_EQ(StatusOf(FindHeadEnd(Of(endless), searched)), EFI_PROTOCOL_ERROR);
  // An end that lies past the limit does not count either.
  const std::string late = std::string(kHeadLimit - 2, 'a') + "\r\n\r\n";
  searched = 0;
  // The text is kHeadLimit + 2 bytes long: the first CRLF fits within the limit, the second lies
  // beyond it.
  EXPECT_EQ(StatusOf(FindHeadEnd(Of(late), searched)), EFI_PROTOCOL_ERROR);
}

TEST(BodyFramingTest, FollowsTheMethodStatusAndFields) {
  // For rows that expect an error, kind and length are not compared. A length other than 0 goes
  // with kLength alone.
  struct Case {
    std::string_view head;
    bool head_request;
    EFI_STATUS status;
    BodyKind kind;
    uint64_t length;
  };
  // Chunked wins over a Content-Length, but only as the last coding: "chunked, gzip" leaves the
  // body undelimited. Identity counts as no coding, so the length of 3 holds. Repeated lengths
  // pass if they agree, as 7, 7 and 7 do; 5 and 6 are refused even for a HEAD request, which has
  // no body. The last number is 2^64, one more than uint64_t holds.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", false, EFI_SUCCESS, BodyKind::kLength, 12},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", true, EFI_SUCCESS, BodyKind::kNone, 0},
      {"HTTP/1.1 100 Continue\r\n\r\n", false, EFI_SUCCESS, BodyKind::kNone, 0},
      {"HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\n", false, EFI_SUCCESS, BodyKind::kNone, 0},
      {"HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", false, EFI_SUCCESS, BodyKind::kNone, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: Chunked\r\n\r\n", false, EFI_SUCCESS,
       BodyKind::kChunked, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n", false, EFI_SUCCESS,
       BodyKind::kChunked, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", false, EFI_SUCCESS, BodyKind::kUndelimited, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: 3\r\n\r\n", false, EFI_SUCCESS,
       BodyKind::kLength, 3},
      {"HTTP/1.1 200 OK\r\nContent-Length: 7, 7\r\nContent-Length: 7\r\n\r\n", false, EFI_SUCCESS, BodyKind::kLength,
       7},
      {"HTTP/1.1 200 OK\r\n\r\n", false, EFI_SUCCESS, BodyKind::kUndelimited, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", false, EFI_PROTOCOL_ERROR, {}, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: +12\r\n\r\n", false, EFI_PROTOCOL_ERROR, {}, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", false, EFI_PROTOCOL_ERROR, {}, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 6\r\n\r\n", true, EFI_PROTOCOL_ERROR, {}, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n", false, EFI_PROTOCOL_ERROR, {}, 0},
  };
  for (const Case& each : cases) {
    const auto framing = DecideBodyFraming(Must(Parse(each.head)), each.head_request);
    // An assertion, since the lines after it read the framing, which exists only on success.
    ASSERT_EQ(StatusOf(framing), each.status) << each.head;
    if (!framing) continue;
    EXPECT_EQ(framing->kind, each.kind) << each.head;
    EXPECT_EQ(framing->length, each.length) << each.head;
  }
}

// Sizes are hexadecimal: 1A is 26, the length of the alphabet. An extension, a blank after a size
// and a trailer field are all included, 68 bytes in total.
constexpr std::string_view kChunked =
    "4;name=\"v\"\r\nwiki\r\n1A \r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nTrailer: x\r\n\r\n";

TEST(ChunkFramingTest, EndsAtTheLastChunksTrailerWhereverTheBytesAreCut) {
  // What follows the body belongs to something else and must not be counted as taken.
  const std::string answer = std::string(kChunked) + "HTTP/1.1 junk";
  for (size_t piece = 1; piece <= answer.size(); ++piece) {
    ChunkFraming framing;
    size_t taken = 0;
    // The offset moves by a whole piece although the last call may take less. With pieces of 50,
    // the first call takes 50 and the second 18 of the 31 bytes left, which makes 68.
    for (size_t offset = 0; offset < answer.size() && !framing.Finished(); offset += piece)
      taken += Must(framing.Take(Of(std::string_view(answer).substr(offset, piece))));
    EXPECT_TRUE(framing.Finished()) << piece;
    EXPECT_EQ(taken, kChunked.size()) << piece;
  }
  ChunkFraming empty;
  EXPECT_EQ(Must(empty.Take(Of("0\r\n\r\n"))), 5U);
  EXPECT_TRUE(empty.Finished());
}

TEST(ChunkFramingTest, RefusesBrokenFramingAndStaysBroken) {
  const std::string_view bodies[] = {
      "\r\n",                         // No size.
      "g\r\n",                        // No hexadecimal digit.
      "4\nwiki\r\n0\r\n\r\n",         // LF without CR.
      "4\r\nwikiX\r\n",               // Data longer than its size.
      "4\r\nwiki\r0\r\n\r\n",         // CR without LF.
      "10000000000000000\r\n",        // Beyond 64 bits.
      "0\r\nTrailer\x01: x\r\n\r\n",  // A control character in the trailer.
      "1;\x7F\r\n",                   // And in an extension.
  };
  for (const std::string_view body : bodies) {
    ChunkFraming framing;
    EXPECT_EQ(StatusOf(framing.Take(Of(body))), EFI_PROTOCOL_ERROR) << body;
    // These bytes are a complete empty body that a fresh object accepts, so the refusal can only
    // come from the earlier error.
    EXPECT_EQ(StatusOf(framing.Take(Of("0\r\n\r\n"))), EFI_PROTOCOL_ERROR) << body;
  }
  ChunkFraming long_extension;
  // The size line never ends, so it has to run into a bound.
  EXPECT_EQ(StatusOf(long_extension.Take(Of("1;" + std::string(5000, 'x')))), EFI_PROTOCOL_ERROR);
  ChunkFraming largest;
  // 2^64 - 1 is the largest size that fits. The size line is 18 bytes and "ab" makes 20, with
  // nearly all of the chunk still to come.
  EXPECT_EQ(Must(largest.Take(Of("FFFFFFFFFFFFFFFF\r\nab"))), 20U);
  EXPECT_FALSE(largest.Finished());
}

TEST(MessageEndTest, CountsALengthAndStopsAtIt) {
  MessageEnd end({.kind = BodyKind::kLength, .length = 5});
  EXPECT_EQ(Must(end.Take(Of("abc"))), 3U);
  EXPECT_EQ(end.Remaining(), 2U);
  // Two of the five bytes complete the length; "fgh" is left to the caller.
  EXPECT_EQ(Must(end.Take(Of("defgh"))), 2U);
  EXPECT_TRUE(end.Finished());
  // Nothing in the bytes could mark the end of such a body, so it counts as finished from the
  // start and takes none.
  MessageEnd none({.kind = BodyKind::kUndelimited});
  EXPECT_TRUE(none.Finished());
  EXPECT_EQ(Must(none.Take(Of("abc"))), 0U);
}

}  // namespace
}  // namespace lumvo::tests
