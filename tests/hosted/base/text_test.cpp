// Checked copies, comparisons, parsers and the choice of a language.
#include "base/services/language.h"
#include "base/text/checked_copy.h"
#include "base/text/parse.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using namespace std::string_literals;

TEST(CheckedCopy, CopiesWhatFitsAndOtherwiseChangesNothing) {
  using Field = std::span<CHAR16>;
  const struct {
    std::u16string before;
    Result<void> (*copy)(Field);
    EFI_STATUS status;
    Text after = {};
  } cases[] = {
      {u"......", [](Field f) { return WideStrCopyChecked(f, u"12345"); }, EFI_SUCCESS, u"12345"},
      {u".....", [](Field f) { return WideStrCopyChecked(f, u"12345"); }, EFI_BUFFER_TOO_SMALL},
      {u"...", [](Field f) { return WideStrCopyNChecked(f, u"12345", 2); }, EFI_SUCCESS, u"12"},
      {u"...", [](Field f) { return WideStrCopyNChecked(f, u"12345", 0); }, EFI_SUCCESS, u""},
      {u"...", [](Field f) { return WideStrCopyNChecked(f, u"12345", 3); }, EFI_BUFFER_TOO_SMALL},
      {u"...", [](Field f) { return WideStrCopyNChecked(f, u"1", kTextLimit + 1); }, EFI_INVALID_PARAMETER},
      {u"ab\0.."s, [](Field f) { return WideStrAppendChecked(f, u"12"); }, EFI_SUCCESS, u"ab12"},
      {u"ab\0.."s, [](Field f) { return WideStrAppendChecked(f, u"123"); }, EFI_BUFFER_TOO_SMALL},
      {u"ab\0.."s, [](Field f) { return WideStrAppendNChecked(f, u"123", 1); }, EFI_SUCCESS, u"ab1"},
      {u"abc", [](Field f) { return WideStrAppendChecked(f, u""); }, EFI_BAD_BUFFER_SIZE},
      {u"...a\0"s, [](Field f) { return WideStrCopyChecked(f, &f[3]); }, EFI_ACCESS_DENIED},
      {u"a\0..."s, [](Field f) { return WideStrCopyChecked(f.subspan(1), f.data()); }, EFI_ACCESS_DENIED},
      {u"...", [](Field f) { return WideStrCopyChecked(f, nullptr); }, EFI_INVALID_PARAMETER},
      {u"", [](Field f) { return WideStrCopyChecked(f, u""); }, EFI_INVALID_PARAMETER},
      {std::u16string(kTextLimit, u'.'), [](Field f) { return WideStrCopyChecked(f, u"1"); }, EFI_SUCCESS, u"1"},
      {std::u16string(kTextLimit + 1, u'.'), [](Field f) { return WideStrCopyChecked(f, u"1"); },
       EFI_INVALID_PARAMETER},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    std::u16string field = row.before;
    EXPECT_STATUS(row.copy(field), row.status);
    EXPECT_TRUE(row.status == EFI_SUCCESS ? field.c_str() == row.after : field == row.before);
  }
}

TEST(CheckedCopy, BetweenWidthsWithTheSameChecks) {
  char ascii[4] = "...";
  EXPECT_OK(AsciiStrCopyChecked(ascii, "abc"));
  EXPECT_STREQ(ascii, "abc");
  EXPECT_STATUS(AsciiStrCopyChecked(ascii, "abcd"), EFI_BUFFER_TOO_SMALL);
  EXPECT_STATUS(AsciiStrCopyChecked(std::span(ascii).first(0), "a"), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(AsciiStrCopyChecked(ascii, &ascii[2]), EFI_ACCESS_DENIED);
  EXPECT_STREQ(ascii, "abc");

  // Each character keeps its low byte; each byte becomes one character, not a negative one.
  EXPECT_OK(WideToAsciiCopyChecked(ascii, u"x\u0141y"));
  EXPECT_EQ(std::string(ascii), "x\x41y");
  CHAR16 wide[3] = {};
  EXPECT_OK(AsciiToWideCopyChecked(wide, "\xE9z"));
  EXPECT_TRUE(Text(wide) == u"\u00E9z");
  EXPECT_STATUS(AsciiToWideCopyChecked(wide, "abc"), EFI_BUFFER_TOO_SMALL);
  EXPECT_STATUS(WideToAsciiCopyChecked(ascii, nullptr), EFI_INVALID_PARAMETER);
  // Overlap is found whichever width the source has.
  EXPECT_STATUS(AsciiToWideCopyChecked(wide, reinterpret_cast<const char*>(wide)), EFI_ACCESS_DENIED);
}

TEST(Text, ComparisonsGiveTheDifference) {
  EXPECT_EQ(WideStrCompare(u"a\uFFFF", u"a\x01"), 0xFFFE);
  EXPECT_EQ(WideStrCompare(u"a", u"ab"), -'b');
  EXPECT_EQ(WideStrCompareN(u"abx", u"aby", 2), 0);
  EXPECT_EQ(AsciiStrCompareN("\x80", "\x01", 1), -129);
  EXPECT_EQ(AsciiCompareNoCase("Yes", "yES"), 0);
  const Text text = u"abab";
  EXPECT_EQ(WideStrFind(text, u"ba"), &text[1]);
  EXPECT_EQ(WideStrFind(text, u""), text.data());
  EXPECT_EQ(WideStrFind(text, u"bb"), nullptr);
}

TEST(Parse, Numbers) {
  const std::u16string endless(kTextLimit + 1, u'0');
  const struct {
    ParsedNumber (*parse)(Text);
    Text text;
    ParsedNumber expected;
  } cases[] = {
      {ParseDecimalUint64, u"18446744073709551615", {EFI_SUCCESS, UINT64_MAX, u""}},
      {ParseDecimalUint64, u"18446744073709551616", {EFI_UNSUPPORTED, UINT64_MAX, u"6"}},
      {ParseDecimalUint64, u" \t007a", {EFI_SUCCESS, 7, u"a"}},
      {ParseDecimalUint64, u" -1", {EFI_SUCCESS, 0, u"-1"}},
      {ParseDecimalUint64, endless, {EFI_INVALID_PARAMETER, 0, endless}},
      {ParseHexUint64, u"  0x1fg", {EFI_SUCCESS, 0x1F, u"g"}},
      {ParseHexUint64, u"00X10", {EFI_SUCCESS, 0x10, u""}},
      {ParseHexUint64, u"x10", {EFI_SUCCESS, 0, u"x10"}},
      {ParseHexUint64, u"0x0FFFFFFFFFFFFFFFE", {EFI_SUCCESS, UINT64_MAX - 1, u""}},
      {ParseHexUint64, u"10000000000000000", {EFI_UNSUPPORTED, UINT64_MAX, u"0"}},
  };
  for (const auto& [parse, text, expected] : cases) {
    const ParsedNumber number = parse(text);
    EXPECT_TRUE(number.status == expected.status && number.value == expected.value && number.rest == expected.rest)
        << Utf8(text.substr(0, 30));
  }
  EXPECT_EQ(ParseHexUintn(endless), SIZE_MAX);
}

TEST(Parse, AsciiNumbers) {
  const std::string endless(kTextLimit + 1, '1');
  const struct {
    ParsedAsciiNumber (*parse)(AsciiText);
    AsciiText text;
    ParsedAsciiNumber expected;
  } cases[] = {
      {ParseAsciiDecimal, " \t0012a", {EFI_SUCCESS, 12, "a"}},
      {ParseAsciiDecimal, "18446744073709551616", {EFI_UNSUPPORTED, UINT64_MAX, "6"}},
      {ParseAsciiDecimal, "\xB1", {EFI_SUCCESS, 0, "\xB1"}},
      {ParseAsciiDecimal, endless, {EFI_INVALID_PARAMETER, 0, endless}},
      {ParseAsciiHex, "0x1F", {EFI_SUCCESS, 31, ""}},
      {ParseAsciiHex, "x1F", {EFI_SUCCESS, 0, "x1F"}},
      {ParseAsciiHex, "10000000000000000", {EFI_UNSUPPORTED, UINT64_MAX, "0"}},
  };
  for (const auto& [parse, text, expected] : cases) {
    const ParsedAsciiNumber number = parse(text);
    EXPECT_TRUE(number.status == expected.status && number.value == expected.value && number.rest == expected.rest)
        << text.substr(0, 30);
  }
  EXPECT_EQ(AsciiDecimalValue("99999999999999999999"), SIZE_MAX);
  EXPECT_EQ(AsciiHexValue(endless), SIZE_MAX);
  EXPECT_EQ(AsciiHexValue("0Xff"), 255U);
  EXPECT_TRUE(IsAsciiHexDigit('f') && IsAsciiHexDigit('A') && !IsAsciiHexDigit('g') && !IsAsciiHexDigit('\xC1'));
  EXPECT_EQ(AsciiHexDigitValue('c'), 12);
}

TEST(Parse, Ipv4) {
  using Parser = Result<EFI_IPv4_ADDRESS> (*)(std::u16string_view);
  const auto ascii = [](std::u16string_view text) {
    std::string narrow(text.begin(), text.end());
    return ParseAsciiIpv4(narrow);
  };
  const struct {
    Text text;
    std::optional<std::array<uint8_t, 4>> address;  // For all three; nothing where all refuse it.
    bool typed = true;                              // Whether a user may type it, not only a peer send it.
  } cases[] = {
      {u"192.168.0.1/24", {{192, 168, 0, 1}}},
      {u"001.02.0.255", {{1, 2, 0, 255}}},
      {u"1.2.3.4/32", {{1, 2, 3, 4}}},
      {u"1.2.3.4/", {{1, 2, 3, 4}}, false},
      {u"192.168.0.256", {}},
      {u"1.2.3", {}},
      {u"1.2.3.4/33", {}},
      {u"1.2.3.4 ", {}},
      {u"1.2.3.4x", {}},
      {u" 1.2.3.4", {}},
      {u"1..2.3", {}},
      {u"1.2.3.99999999999999999999", {}},
      {u"", {}},
  };
  for (const auto& [text, address, typed] : cases) {
    for (const Parser parse : {Parser(ascii), Parser(ParseWideIpv4), Parser(ParseIpv4AddressText)}) {
      const Result<EFI_IPv4_ADDRESS> parsed = parse(text);
      if (address && (typed || parse != Parser(ParseIpv4AddressText))) {
        EXPECT_TRUE(parsed && BytesEqual(parsed->Addr, *address)) << Utf8(text);
      } else {
        EXPECT_STATUS(parsed, EFI_INVALID_PARAMETER) << Utf8(text);
      }
    }
  }
}

TEST(Parse, WholeIpv6Texts) {
  const EFI_IPv6_ADDRESS loopback{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  const EFI_IPv6_ADDRESS link_local{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_TRUE(BytesEqual(BytesOf(Must(ParseAsciiIpv6("::1"))), BytesOf(loopback)));
  EXPECT_TRUE(BytesEqual(BytesOf(Must(ParseAsciiIpv6("fe80::1/64"))), BytesOf(link_local)));
  for (const AsciiText bad :
       {"1::2::3", "fe80::1/", "::1 ", "::1/129", "0000:0000:0000:0000:0000:0000:0000:0001/128x", "\xB1::1"}) {
    EXPECT_STATUS(ParseAsciiIpv6(bad), EFI_INVALID_PARAMETER) << bad;
  }
  EXPECT_TRUE(BytesEqual(BytesOf(Must(ParseIpv6AddressOnly(u"FE80::1"))), BytesOf(link_local)));
  EXPECT_STATUS(ParseIpv6AddressOnly(u"fe80::1/64"), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(ParseIpv6AddressOnly(u"fe80::1 "), EFI_INVALID_PARAMETER);
  const Ipv6Prefix prefix = Must(ParseIpv6AddressPrefix(u"fe80::1/64"));
  EXPECT_TRUE(BytesEqual(BytesOf(prefix.address), BytesOf(link_local)) && prefix.length == 64);
  EXPECT_EQ(Must(ParseIpv6AddressPrefix(u"::1")).length, ParsedIpv6::kNoPrefix);
}

TEST(Parse, BytesAndGuids) {
  std::vector<uint8_t> bytes{1, 2};
  EXPECT_STATUS(ParseHexBytes(u"abc", bytes), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(ParseHexBytes(u"aabbcc", bytes), EFI_BUFFER_TOO_SMALL);
  EXPECT_STATUS(ParseHexBytes(u"aabg", bytes), EFI_UNSUPPORTED);
  EXPECT_OK(ParseHexBytes(u"aF", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xAF, 2}));

  EXPECT_EQ(ToVector(BytesOf(Must(ParseGuidText(u"8BE4DF61-93ca-11D2-AA0D-00E098032B8Cff")))),
            (std::vector<uint8_t>{0x61, 0xDF, 0xE4, 0x8B, 0xCA, 0x93, 0xD2, 0x11, 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03,
                                  0x2B, 0x8C}));
  for (const Text bad : {u"8BE4DF61_93CA-11D2-AA0D-00E098032B8C", u"8BE4DF61-93CA-11D2-AA0D-00E098032B8",
                         u"8BE4DF61-93CA-11D2-AA0G-00E098032B8C", u""}) {
    EXPECT_STATUS(ParseGuidText(bad), EFI_UNSUPPORTED) << Utf8(bad);
  }
}

TEST(Parse, Ipv6) {
  const struct {
    Text text;
    Text address;
    uint8_t prefix_length;
    Text rest;
  } cases[] = {
      {u"::", u"00000000000000000000000000000000", 255, u""},
      {u"::/0", u"00000000000000000000000000000000", 0, u""},
      {u"fe80::1/64 x", u"fe800000000000000000000000000001", 64, u" x"},
      {u"1:2::]", u"00010002000000000000000000000000", 255, u"]"},
      {u"::0x12:a", u"0000000000000000000000000012000a", 255, u""},
      {u"1:2:3:4:5:6:7:8:9", u"00010002000300040005000600070008", 255, u":9"},
  };
  for (const auto& [text, address, prefix_length, rest] : cases) {
    const ParsedIpv6 parsed = Must(ParseIpv6Text(text));
    uint8_t expected[16];
    EXPECT_OK(ParseHexBytes(address, expected));
    EXPECT_TRUE(BytesEqual(parsed.address.Addr, expected) && parsed.prefix_length == prefix_length &&
                parsed.rest == rest)
        << Utf8(text);
  }
  for (const Text bad :
       {u"", u"1::2::3", u":1::", u"12345::", u"::/129", u"::/", u"1:2:3:4:5:6:7", u"::1:2:3:4:5:6:7:8", u"1::2:"}) {
    EXPECT_STATUS(ParseIpv6Text(bad), EFI_UNSUPPORTED) << Utf8(bad);
  }
}

TEST(Language, TheFirstCandidateThatMatchesWins) {
  using enum LanguageCodes;
  const struct {
    AsciiText supported;
    LanguageCodes codes;
    AsciiText first, second, expected;
  } cases[] = {
      {"en-US;fr-FR", kRfc4646, "fr-CA", "en-US", "fr-FR"},
      {"en-US;fr-FR", kRfc4646, "de-DE", "en", "en-US"},
      {"en-GB;;en-US", kRfc4646, "", "en-US;en-GB", "en-US"},
      {"eng", kRfc4646, "en", "", "eng"},
      {"en-US;fr-FR", kRfc4646, "de", "", "none"},
      {"engfra", kIso6392, "fra", "eng", "fra"},
      {"engfra", kIso6392, "fr", "", "fra"},
      {"engfra", kIso6392, "gfr", "en-US", "none"},
  };
  for (const auto& [supported, codes, first, second, expected] : cases) {
    const auto chosen = PickBestLanguage(supported, codes, {first, second});
    EXPECT_EQ(chosen ? AsciiText(*chosen) : "none", expected) << first << " in " << supported;
  }
}

}  // namespace
}  // namespace lumvo::tests
