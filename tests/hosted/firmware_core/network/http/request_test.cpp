// A request's URL taken apart, and the head written for it: the parts that reach the wire, and the ports and targets
// that a URL leaves out.
#include "firmware_core/network/http/request.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using namespace firmware_core::network::http;

TEST(RequestUrlTest, TakesTheHostPortAndTargetApart) {
  // The host is kept without its brackets, and bracketed remembers them for the Host field. The
  // target is what the URL says, empty if it says nothing.
  struct Case {
    std::string_view url;
    bool secure;
    std::string_view host;
    bool bracketed;
    uint16_t port;
    std::string_view target;
  };
  // The scheme may be in capitals. A colon without digits means the scheme's own port, 80 here,
  // and the fragment is dropped. A query without a path stays "?q"; the slash is added when the
  // head is written.
  const Case cases[] = {
      {"http://192.0.2.1/boot/grub.efi", false, "192.0.2.1", false, 80, "/boot/grub.efi"},
      {"HTTP://boot.example:8080", false, "boot.example", false, 8080, ""},
      {"http://boot.example:/a?b#c", false, "boot.example", false, 80, "/a?b"},
      {"https://[2001:db8::1]/x", true, "2001:db8::1", true, 443, "/x"},
      {"http://[2001:db8::1]:81?q", false, "2001:db8::1", true, 81, "?q"},
  };
  for (const Case& each : cases) {
    const RequestUrl url = Must(ParseRequestUrl(each.url));
    EXPECT_EQ(url.secure, each.secure) << each.url;
    EXPECT_EQ(url.host, each.host) << each.url;
    EXPECT_EQ(url.bracketed, each.bracketed) << each.url;
    EXPECT_EQ(url.port, each.port) << each.url;
    EXPECT_EQ(url.target, each.target) << each.url;
  }
  // Among these, 65536 is one more than a port can be, 8o ends in a letter, and a@b carries user
  // information.
  for (const std::string_view bad : {"192.0.2.1/x", "http://[2001:db8::1/", "http://[::1]x/", "http://a:0/",
                                     "http://a:65536/", "http://a:8o/", "http://a@b/", "http://:80/"})
    EXPECT_EQ(StatusOf(ParseRequestUrl(bad)), EFI_INVALID_PARAMETER) << bad;
  // The URL is well formed but of another scheme, which gets a status of its own.
  EXPECT_EQ(StatusOf(ParseRequestUrl("tftp://a/b")), EFI_UNSUPPORTED);
}

TEST(RequestHeadTest, WritesTheLineAHostWhenTheCallerGaveNoneAndTheFieldsAsGiven) {
  const auto head = [](std::string_view url, EFI_HTTP_METHOD method, EFI_HTTP_VERSION version,
                       std::vector<EFI_HTTP_HEADER> fields) {
    const Buffer bytes = Must(BuildRequestHead(method, Must(ParseRequestUrl(url)), version, fields));
    return std::string(bytes.begin(), bytes.end());
  };
  char host[] = "host", name[] = "boot.example", agent[] = "User-Agent", value[] = "UefiHttpBoot/1.0";
  // No Host was given, so one is made from the URL, with the brackets put back and port 8080
  // named. The target "?q" becomes "/?q".
  EXPECT_EQ(head("http://[2001:db8::1]:8080?q", HttpMethodHead, HttpVersion10, {}),
            "HEAD /?q HTTP/1.0\r\nHost: [2001:db8::1]:8080\r\n\r\n");
  // The caller's lower-case "host" is recognised, so no second one is added, and its spelling is
  // kept.
  EXPECT_EQ(head("http://192.0.2.1:80/a", HttpMethodGet, HttpVersion11, {{host, name}, {agent, value}}),
            "GET /a HTTP/1.1\r\nhost: boot.example\r\nUser-Agent: UefiHttpBoot/1.0\r\n\r\n");
  const RequestUrl url = Must(ParseRequestUrl("http://a/"));
  EXPECT_EQ(StatusOf(BuildRequestHead(HttpMethodPut, url, HttpVersion11, {})), EFI_UNSUPPORTED);
  EXPECT_EQ(StatusOf(BuildRequestHead(HttpMethodGet, url, HttpVersionUnsupported, {})), EFI_UNSUPPORTED);
  // A newline in a name or value would end its line early and start another on the wire. An empty
  // name and a null value are refused with the same status.
  char empty[] = "", broken[] = "a\nb";
  for (const EFI_HTTP_HEADER field : {EFI_HTTP_HEADER{empty, value}, EFI_HTTP_HEADER{broken, value},
                                      EFI_HTTP_HEADER{agent, broken}, EFI_HTTP_HEADER{agent, nullptr}}) {
    // One field at a time, so that each defect has to be caught by itself.
    const EFI_HTTP_HEADER fields[] = {field};
    EXPECT_EQ(StatusOf(BuildRequestHead(HttpMethodGet, url, HttpVersion11, fields)), EFI_INVALID_PARAMETER);
  }
}

TEST(RequestUrlTest, NarrowsOnlyVisibleAscii) {
  // Ten characters: the terminator is not counted.
  EXPECT_EQ(Must(NarrowUrl(reinterpret_cast<const CHAR16*>(u"http://a/b"))).size(), 10U);
  // In turn: nothing at all, a blank, a letter beyond ASCII, and a control character.
  for (const char16_t* bad : {u"", u"http://a/ b", u"http://a/\u00e9", u"http://a/\t"})
    EXPECT_EQ(StatusOf(NarrowUrl(reinterpret_cast<const CHAR16*>(bad))), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StatusOf(NarrowUrl(nullptr)), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace lumvo::tests
