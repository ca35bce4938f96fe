// The print engine and its wrappers.
#include "base/print/format.h"

#include "base/print/decimal.h"
#include "base/print/text_builder.h"
#include "tests/support/check.h"
#include "tests/support/platform/heap_pool.h"

namespace lumvo::tests {
namespace {

void ExpectFormat(Text format, FormatArguments arguments, const std::string& expected) {
  SCOPED_TRACE(Utf8(format));
  CHAR16 buffer[80];
  const size_t length = FormatWideV(buffer, format, arguments);
  EXPECT_EQ(Utf8(buffer), expected);
  EXPECT_EQ(length, Ucs2(expected).size());
  EXPECT_EQ(FormattedLengthV(format, arguments), length);
}

TEST(Format, Numbers) {
  const struct {
    Text format;
    int64_t value;
    const char* expected;
  } cases[] = {
      {u"%5d", 42, "   42"},
      {u"%-5d|", 42, "42   |"},
      {u"%-05d|", 42, "42   |"},
      {u"%05d", -42, "-0042"},
      {u"%+d", 42, "+42"},
      {u"% d", 42, " 42"},
      {u"%+u", 42, "42"},
      {u"%,d", 1234567, "1,234,567"},
      {u"%,012d", -123456, "    -123,456"},
      {u"%.3d", 7, "007"},
      {u"%06.3d", -7, "  -007"},
      {u"[%.0d]", 0, "[]"},
      {u"%d", 0x1'FFFF'FFFF, "-1"},
      {u"%u", -1, "4294967295"},
      {u"%ld", INT64_MIN, "-9223372036854775808"},
      {u"%,Lu", -1, "18,446,744,073,709,551,615"},
      {u"%x", -1, "FFFFFFFF"},
      {u"%,lx", -1, "FFFFFFFFFFFFFFFF"},
      {u"%8X", 0x1F, "0000001F"},
      {u"%8x", 0x1F, "      1F"},
      {u"%+12p", 0x1'0000'00AB, "0001000000AB"},
      {u"%3c", 0x1'00E9, "  é"},
  };
  for (const auto& [format, value, expected] : cases) ExpectFormat(format, {value}, expected);
}

TEST(Format, TextsAndRecords) {
  const CHAR16 unterminated[] = {u'a', u'b'};
  ExpectFormat(u"%s|%S|%a", {u"wide", Text(u"view").substr(0, 2), "ascii"}, "wide|vi|ascii");
  ExpectFormat(u"[%s%s]", {u"", Text()}, "[]");
  ExpectFormat(u"%s %.2s", {unterminated, &unterminated[0]}, "ab ab");
  ExpectFormat(u"%.4s|%-6.2s|%*a", {u"ab", u"abcd", 3, "x"}, "  ab|ab    |  x");
  ExpectFormat(u"%s %a %g %t", {nullptr, nullptr, nullptr, nullptr},
               "<null string> <null string> <null guid> <null time>");
  ExpectFormat(u"%g", {"8BE4DF61-93CA-11D2-AA0D-00E098032B8C"_guid}, "8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
  ExpectFormat(u"%t", {EFI_TIME{.Year = 2024, .Month = 2, .Day = 9, .Hour = 7, .Minute = 5}}, "02/09/2024  07:05");
  ExpectFormat(u"%r,%r,%r,%r", {EFI_SUCCESS, EFI_WARN_STALE_DATA, EFI_LOAD_ERROR, EFI_COMPROMISED_DATA},
               "Success,Warning Stale Data,Load Error,Compromised Data");
  ExpectFormat(u"%r,%r,%r", {EFI_STATUS{7}, ErrorWithNumber(34), ErrorWithNumber(0)}, "00000007,00000022,00000000");
}

TEST(Format, LineEndsAndOddFormats) {
  ExpectFormat(u"a\nb\r\nc\n\rd\re%\n", {}, "a\r\nb\r\nc\r\nd\re\r\n");
  ExpectFormat(u"%s", {u"a\nb"}, "a\nb");
  ExpectFormat(u"100%% %H%-5", {}, "100% H");
  ExpectFormat(u"%s %g %d", {1, u"text"}, "<null string> <null guid> 0");
}

TEST(Format, CutsAtTheBufferAndRefusesAbsurdSizes) {
  char narrow[10];
  EXPECT_EQ(FormatAscii(narrow, "%a%15d", "01234", 1), 9U);
  EXPECT_STREQ(narrow, "01234    ");

  std::vector<CHAR16> huge(kTextLimit + 1, u'x');
  EXPECT_EQ(FormatWide(huge, u"a"), 0U);
  EXPECT_EQ(FormatWideV(std::span(huge).first(8), Text(huge.data(), huge.size()), {}), 0U);
  EXPECT_EQ(FormatWide(std::span(huge).first(0), u"a"), 0U);
  EXPECT_EQ(huge[0], u'x');
}

TEST(Format, ValueToWideText) {
  const struct {
    int64_t value;
    NumberStyle style;
    const char* expected;
  } cases[] = {
      {-123, {}, "-123"},
      {5, {.zero_padding = true}, "5"},
      {0x1F, {.hexadecimal = true, .zero_padding = true, .width = 8}, "0000001F"},
      {-1, {.hexadecimal = true}, "FFFFFFFFFFFFFFFF"},
      {-5, {.zero_padding = true, .width = 4}, "-005"},
      {12345, {.width = 3}, "123"},
  };
  CHAR16 buffer[21];
  for (const auto& [value, style, expected] : cases) {
    EXPECT_OK(ValueToWideText(buffer, value, style));
    EXPECT_EQ(Utf8(buffer), expected);
  }
  EXPECT_STATUS(ValueToWideText(std::span(buffer).first(2), 10), EFI_BUFFER_TOO_SMALL);
  EXPECT_STATUS(ValueToWideText({}, 10), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Utf8(buffer), "123");
}

// Where the text has no room for every digit nothing is written, so no caller is left with a cut number.
TEST(Decimal, WritesEveryDigitOrNone) {
  const struct {
    uint64_t value;
    size_t room;
    std::string expected;
  } kRows[] = {{0, 1, "0"}, {7, 5, "7"}, {65535, 5, "65535"}, {65535, 4, ""}, {UINT64_MAX, 20, "18446744073709551615"}};
  for (const auto& row : kRows) {
    CHAR16 text[20] = {};
    const size_t count = WriteDecimal(row.value, std::span(text).first(row.room));
    EXPECT_EQ(Utf8(Text(text, count)), row.expected) << row.value;
    if (count == 0) EXPECT_EQ(text[0], 0) << row.value;
  }
}

TEST(TextBuilder, ReportsAnyFailedAllocationAtTheEnd) {
  for (size_t nth = 1;; ++nth) {
    const FailingAllocation failure(nth);
    const auto text =
        TextBuilder().Append(u"a").AppendFormat(u"%4d", 1).Append(u'-', 9).AppendResult(Widen("z")).Finish();
    if (!failure.Happened()) {
      EXPECT_EQ(Utf8(*text), "a   1---------z");
      break;
    }
    EXPECT_STATUS(text, EFI_OUT_OF_RESOURCES);
  }
}

}  // namespace
}  // namespace lumvo::tests
