// Boot URIs split into their parts, and the host, port and scheme read from them.
#include "network/http_boot/url.h"

#include <gtest/gtest.h>

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using network::http_boot::ParseUrlText;
using network::http_boot::UrlField;
using network::http_boot::UrlParseResult;

std::string Part(std::string_view url, const UrlParseResult& parsed, UrlField field) {
  return parsed.Has(field) ? std::string(parsed.Text(url, field)) : std::string("<none>");
}

TEST(UrlTest, SplitsTheTextAndItsAuthority) {
  struct Row {
    std::string_view url;
    std::string scheme, user, host, port, path, query, fragment;
  };
  const Row rows[] = {
      {"http://192.0.2.1/boot/grub.efi", "http", "<none>", "192.0.2.1", "<none>", "/boot/grub.efi", "<none>", "<none>"},
      {"https://me:pw@boot.example:8080/a?b=c#d", "https", "me:pw", "boot.example", "8080", "/a", "b=c", "d"},
      {"http://[2001:db8::1]:80/x", "http", "<none>", "[2001:db8::1]", "80", "/x", "<none>", "<none>"},
      // A second "@" after other characters belongs to the host.
      {"http://a@b@c/", "http", "a", "b@c", "<none>", "/", "<none>", "<none>"},
      {"/only/a/path", "<none>", "<none>", "<none>", "<none>", "/only/a/path", "<none>", "<none>"},
      {"ftp://host/file", "ftp", "<none>", "host", "<none>", "/file", "<none>", "<none>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const UrlParseResult parsed = Must(ParseUrlText(row.url));
    EXPECT_EQ(Part(row.url, parsed, UrlField::kScheme), row.scheme);
    EXPECT_EQ(Part(row.url, parsed, UrlField::kUserInformation), row.user);
    EXPECT_EQ(Part(row.url, parsed, UrlField::kHost), row.host);
    EXPECT_EQ(Part(row.url, parsed, UrlField::kPort), row.port);
    EXPECT_EQ(Part(row.url, parsed, UrlField::kPath), row.path);
    EXPECT_EQ(Part(row.url, parsed, UrlField::kQuery), row.query);
    EXPECT_EQ(Part(row.url, parsed, UrlField::kFragment), row.fragment);
  }
  for (const std::string_view bad : {"", "http://a@@b/", "http://host/a b", "http://host/\r\n", "http://ho\nst/"}) {
    EXPECT_STATUS(ParseUrlText(bad), EFI_INVALID_PARAMETER) << bad;
  }
}

TEST(UrlTest, HostsAndPortsAreDecodedAndChecked) {
  const auto host = [](std::string_view url) {
    const auto parsed = ParseUrlText(url);
    if (!parsed) return std::string("error");
    const auto text = network::http_boot::UrlHostText(url, *parsed);
    return text ? std::string(text->View()) : std::string("error");
  };
  EXPECT_EQ(host("http://%41b.example/x"), "Ab.example");
  EXPECT_EQ(host("http://ab%4/x"), "error");
  EXPECT_EQ(host("http://ab%4g/x"), "error");

  const auto port = [](std::string_view url) {
    return network::http_boot::UrlPortNumber(url, Must(ParseUrlText(url)));
  };
  EXPECT_EQ(Must(port("http://h:65535/")), 65535);
  EXPECT_EQ(Must(port("http://h:%38%30/")), 80);
  EXPECT_STATUS(port("http://h:65536/"), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(port("http://h:99999999999999999999999/"), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(port("http://h:8a/"), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(port("http://h/"), EFI_NOT_FOUND);
}

TEST(UrlTest, Ipv6AndIpv4LiteralsAreToldFromNames) {
  const auto v6 = [](std::string_view url) { return network::http_boot::UrlIpv6Host(url, Must(ParseUrlText(url))); };
  const EFI_IPv6_ADDRESS loopback = Must(v6("http://[::1]/"));
  EXPECT_EQ(loopback.Addr[15], 1);
  EXPECT_EQ(Must(v6("http://[2001:db8::5%2F64]:8080/")).Addr[15], 5);
  for (const std::string_view bad : {"http://[1::2::3]/", "http://[12345::1]/", "http://host/", "http://[::1/"}) {
    EXPECT_STATUS(v6(bad), EFI_INVALID_PARAMETER) << bad;
  }
  EXPECT_STATUS(v6("/no/host"), EFI_NOT_FOUND);

  const auto literal = [](std::string_view url) {
    return network::http_boot::IsIpv4LiteralHost(url, Must(ParseUrlText(url)));
  };
  EXPECT_TRUE(literal("http://192.0.2.1/x"));
  EXPECT_TRUE(literal("http://192.0.2.1%2F24/x"));  // A prefix length, which only an escape can put in a host.
  EXPECT_FALSE(literal("http://192.0.2.1%2F33/x"));
  EXPECT_TRUE(literal("http://192.0.2.%31/x"));
  EXPECT_FALSE(literal("http://192.0.2.256/x"));
  EXPECT_FALSE(literal("http://boot.example/x"));
  EXPECT_FALSE(literal("http://1.2.3/x"));
}

TEST(UrlTest, TheSchemeIsLowerCasedAndOnlyHttpAndHttpsPass) {
  std::string uri = "HTTP://Host/Path";
  EXPECT_OK(network::http_boot::VerifyUriScheme(std::span(uri)));
  EXPECT_EQ(uri, "http://Host/Path");
  std::u16string wide = u"HtTpS://X";
  EXPECT_OK(network::http_boot::VerifyUriScheme(std::span(wide)));
  EXPECT_EQ(wide, u"https://X");
  for (std::string bad : {"ftp://host/file", "http:/host", "https:", "", "tftp://x"}) {
    EXPECT_STATUS(network::http_boot::VerifyUriScheme(std::span(bad)), EFI_INVALID_PARAMETER) << bad;
  }
}

}  // namespace
}  // namespace lumvo::tests
