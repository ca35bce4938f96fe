// The HTTP client over a TCP layer that the test plays, with the test as the server: requests on the wire, heads and
// bodies as a caller gets them, when a connection is kept and when it is opened anew, and hostile servers, which get
// an error status, a closed connection and nothing left behind.
#include "uefi/protocol/http.h"

#include <gtest/gtest.h>

#include <string>

#include "base/net/address.h"
#include "base/net/layer_utilities.h"
#include "base/services/event.h"
#include "base/text/parse.h"
#include "tests/hosted/firmware_core/network/http/fake_tcp.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

constexpr uint32_t kOurs = 0xC0000205, kServer = 0xC0000201, kGateway = 0xC00002FE, kFarServer = 0xC6336402;
constexpr size_t kHeadSizeForTest = 40 * 1024;  // Beyond what a head may hold.

// Drives one HTTP child through its protocol, as a boot loader would, and plays the server through
// tcp_. A test calls Configure, then Send, answers through tcp_.Last(), and collects the answer
// with AskHead and AskBody. Request and response have one token each, whose event sets a flag, so
// a test can tell a call that was accepted from a token that has ended. The messages, strings and
// buffers that the tokens point at are members, since a token may stay pending after the helper
// returns.
class HttpTest : public testing::Test {
 protected:
  // The gateways are set before Connect, so they are in place when the service comes up on the
  // controller. handle_ starts null, which makes CreateChild install the protocol on a new handle.
  // The events exist already, as member initializers run before this body.
  explicit HttpTest(bool with_tcp4 = true) : tcp_(with_tcp4) {
    tcp_.gateways = {kGateway};
    tcp_.Connect();
    auto* binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
        Must(ProtocolOn(tcp_.Controller(), EFI_HTTP_PROTOCOL::kServiceBindingGuid)));
    EXPECT_OK(binding->CreateChild(binding, &handle_));
    http_ = Must(ProtocolOn<EFI_HTTP_PROTOCOL>(handle_));
    request_token_.Event = request_done_event_.Get();
    response_token_.Event = response_done_event_.Get();
  }

  // With own_address the child gets a fixed station address and mask. Without it both are zero and
  // UseDefaultAddress is set, so that the interface's address is used. The result is the
  // protocol's own return value, since configuring has no token.
  EFI_STATUS Configure(bool own_address = true) {
    // The configuration holds only a pointer to the access point, so this is a member, and it
    // serves again as the output buffer of a later GetModeData.
    point_ = {.UseDefaultAddress = !own_address,
              .LocalAddress = Ipv4ToNetwork(own_address ? kOurs : 0),
              .LocalSubnet = Ipv4ToNetwork(own_address ? 0xFFFFFF00 : 0),
              .LocalPort = 0};
    // The timeout is in milliseconds here but in seconds in the TCP options: 5000 must show up
    // there as 5.
    const EFI_HTTP_CONFIG_DATA config{.HttpVersion = HttpVersion11,
                                      .TimeOutMillisec = 5000,
                                      .LocalAddressIsIPv6 = false,
                                      .AccessPoint = {.IPv4Node = &point_}};
    return http_->Configure(http_, &config);
  }

  // Sends the request; its token's end is in request_done_ and request_token_.Status.
  EFI_STATUS Send(std::u16string url, EFI_HTTP_METHOD method = HttpMethodGet,
                  std::vector<std::pair<std::string, std::string>> fields = {}) {
    // The request refers to the URL and fields by pointer, so they are moved into members that
    // outlive this call. Calling Send again while a request is pending would change them under it.
    url_ = std::move(url);
    fields_ = std::move(fields);
    headers_.clear();
    // These entries point into the strings of fields_, so fields_ must not change from here until
    // the token ends.
    for (auto& [name, value] : fields_) headers_.push_back({name.data(), value.data()});
    request_data_ = {.Method = method, .Url = reinterpret_cast<CHAR16*>(url_.data())};
    request_message_ = {.Data = {.Request = &request_data_},
                        .HeaderCount = headers_.size(),
                        .Headers = headers_.data(),
                        .BodyLength = 0,
                        .Body = nullptr};
    request_token_.Message = &request_message_;
    // Cleared before the call, because with a kept connection or an immediate connect the token
    // can end inside Request. Clearing it afterwards would lose that signal.
    request_done_ = false;
    return http_->Request(http_, &request_token_);
  }

  // Asks for the head; body_room bytes of the body may come with it.
  EFI_STATUS AskHead(size_t body_room = 0) {
    // The filler differs from the text the servers send, so a test can see which bytes were never
    // written.
    body_.assign(body_room, '\xEE');
    response_data_ = {};
    // This overwrites the previous message, along with its only pointer to the last head's fields.
    // TakeFields has to come first when there are fields, or they stay allocated and a pool check
    // fails.
    response_message_ = {.Data = {.Response = &response_data_},
                         .HeaderCount = 0,
                         .Headers = nullptr,
                         .BodyLength = body_room,
                         .Body = body_room != 0 ? body_.data() : nullptr};
    response_token_.Message = &response_message_;
    response_done_ = false;
    return http_->Response(http_, &response_token_);
  }

  // Asks for up to room bytes of the body. The token may end with fewer, and one that ends well
  // with a length of zero marks the end of the body.
  EFI_STATUS AskBody(size_t room) {
    body_.assign(room, '\xEE');
    // The null Response pointer is what makes this a request for body bytes rather than for a
    // head. Headers, left out here, becomes null as well.
    response_message_ = {.Data = {.Response = nullptr}, .BodyLength = room, .Body = body_.data()};
    response_token_.Message = &response_message_;
    response_done_ = false;
    return http_->Response(http_, &response_token_);
  }

  // BodyLength carries the room in and the number of bytes received out, so this holds the result
  // only once the token has ended.
  std::string Body() const { return body_.substr(0, response_message_.BodyLength); }

  // The fields of the last head, freed as a caller frees them.
  std::vector<std::pair<std::string, std::string>> TakeFields() {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const EFI_HTTP_HEADER& field : std::span(response_message_.Headers, response_message_.HeaderCount)) {
      // The text is copied before it is freed. The name, the value and the array of fields are
      // three separate allocations, each for the caller to free.
      fields.emplace_back(field.FieldName, field.FieldValue);
      EXPECT_OK(BootServices().FreePool(field.FieldName));
      EXPECT_OK(BootServices().FreePool(field.FieldValue));
    }
    if (response_message_.Headers != nullptr) EXPECT_OK(BootServices().FreePool(response_message_.Headers));
    // With the pointer and count cleared, a second call returns an empty list instead of freeing
    // the same memory twice.
    response_message_.Headers = nullptr;
    response_message_.HeaderCount = 0;
    return fields;
  }

  // A whole exchange with a kept connection: GET, the head, and a body of the given length read at once.
  void Exchange(const std::u16string& url, std::string_view answer, size_t body_size) {
    ASSERT_OK(Send(url));
    ASSERT_TRUE(request_done_);
    ASSERT_OK(request_token_.Status);
    // Drops the request's bytes, so a later Take returns only what the next request sent.
    tcp_.Last().Take();
    tcp_.Last().Send(answer);
    ASSERT_OK(AskHead());
    ASSERT_TRUE(response_done_);
    ASSERT_OK(response_token_.Status);
    TakeFields();
    // Zero means that no body token is used at all. Some callers pass it although a body follows,
    // to leave that body unread.
    if (body_size == 0) return;
    ASSERT_OK(AskBody(body_size));
    ASSERT_TRUE(response_done_);
    ASSERT_OK(response_token_.Status);
  }

  // Declared first, so the machine is built before the TCP layer and the events and is destroyed
  // after them.
  Machine machine_;
  FakeTcp tcp_;
  EFI_HANDLE handle_ = nullptr;
  EFI_HTTP_PROTOCOL* http_ = nullptr;
  EFI_HTTPv4_ACCESS_POINT point_{};

  std::u16string url_;
  std::vector<std::pair<std::string, std::string>> fields_;
  std::vector<EFI_HTTP_HEADER> headers_;
  EFI_HTTP_REQUEST_DATA request_data_{};
  EFI_HTTP_MESSAGE request_message_{};
  EFI_HTTP_TOKEN request_token_{};
  bool request_done_ = false;
  // The event holds the address of request_done_, which stays valid because the fixture is never
  // moved.
  Event request_done_event_ = Must(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, &request_done_}));

  std::string body_;
  EFI_HTTP_RESPONSE_DATA response_data_{};
  EFI_HTTP_MESSAGE response_message_{};
  EFI_HTTP_TOKEN response_token_{};
  bool response_done_ = false;
  Event response_done_event_ = Must(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, &response_done_}));
};

TEST_F(HttpTest, AGetSendsItsHeadAndReadsTheBodyStraightIntoTheCallersBuffers) {
  ASSERT_OK(Configure());
  // Taken once configured and compared after the reset at the end. In between, the connection and
  // the fields of the heads are allocated and must all be given back.
  const size_t pool = machine_.PoolInUse();
  ASSERT_OK(Send(u"http://192.0.2.1:8080/boot/grub.efi?arch=16#part", HttpMethodGet,
                 {{"Host", "192.0.2.1"}, {"User-Agent", "UefiHttpBoot/1.0"}}));
  ASSERT_TRUE(request_done_);
  ASSERT_OK(request_token_.Status);
  FakeTcp::Connection& server = tcp_.Last();
  // The target keeps the query but loses the fragment, which is not for the server. The caller's
  // Host goes out as given, without the port, and no second one is added.
  EXPECT_EQ(server.Take(),
            "GET /boot/grub.efi?arch=16 HTTP/1.1\r\nHost: 192.0.2.1\r\nUser-Agent: UefiHttpBoot/1.0\r\n\r\n");
  EXPECT_EQ(server.Remote(), kServer);
  EXPECT_EQ(server.RemotePort(), 8080);
  EXPECT_EQ(Ipv4ToHost(server.configuration->AccessPoint.StationAddress), kOurs);
  EXPECT_EQ(server.options->ConnectionTimeout, 5U);
  // Its own address has no routes but its subnet's, so the settings' gateways are added to the connection.
  EXPECT_EQ(server.gateways, std::vector<uint32_t>{kGateway});

  // The head waits for its end; what follows it is the body's.
  ASSERT_OK(AskHead());
  server.Send("HTTP/1.1 200 OK\r\nContent-Type: application/efi\r\n");
  EXPECT_FALSE(response_done_);
  // The spaces around 11 are not part of the value. Of the 11 bytes of the body, 3 arrive in the
  // same piece as the end of the head, and since the head token has no room they are held for the
  // body tokens.
  server.Send("Content-Length:  11 \r\n\r\nhel");
  ASSERT_TRUE(response_done_);
  ASSERT_OK(response_token_.Status);
  EXPECT_EQ(response_data_.StatusCode, HTTP_STATUS_200_OK);
  EXPECT_EQ(response_message_.BodyLength, 0U);
  EXPECT_EQ(TakeFields(), (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/efi"},
                                                                            {"Content-Length", "11"}}));

  ASSERT_OK(AskBody(2));
  ASSERT_TRUE(response_done_);
  EXPECT_EQ(Body(), "he");
  // Two of the three held bytes are gone, so one is left. The token ends with that byte instead of
  // waiting to fill its 100.
  ASSERT_OK(AskBody(100));
  ASSERT_TRUE(response_done_);
  EXPECT_EQ(Body(), "l");
  // Nothing is held now, so this token waits on a TCP receive for the remaining 11 - 3 = 8 bytes.
  ASSERT_OK(AskBody(100));
  EXPECT_FALSE(response_done_);
  // A receive is no larger than what is left of the body, even with more room.
  ASSERT_EQ(server.receives.size(), 1U);
  EXPECT_EQ(server.receives.front()->Packet.RxData->FragmentTable[0].FragmentLength, 8U);
  server.Send("lo world");
  ASSERT_TRUE(response_done_);
  ASSERT_OK(response_token_.Status);
  EXPECT_EQ(Body(), "lo world");
  // Past the end a body token gets nothing, and the caller's bytes stay as they were.
  ASSERT_OK(AskBody(4));
  ASSERT_TRUE(response_done_);
  EXPECT_EQ(response_message_.BodyLength, 0U);
  EXPECT_EQ(body_, "\xEE\xEE\xEE\xEE");

  // The next request to the same server goes on the same connection, with a Host field of the URL's making.
  ASSERT_OK(Send(u"http://192.0.2.1:8080/next"));
  ASSERT_TRUE(request_done_);
  EXPECT_EQ(tcp_.Opened(), 1U);
  // The caller gave no fields, so Host is built from the URL, with the port because 8080 is not
  // the default for http.
  EXPECT_EQ(server.Take(), "GET /next HTTP/1.1\r\nHost: 192.0.2.1:8080\r\n\r\n");
  server.Send("HTTP/1.1 204 No Content\r\n\r\n");
  // A 204 has no body, so the token ends with a length of zero despite its room for 16 bytes and
  // does not wait for more.
  ASSERT_OK(AskHead(16));
  ASSERT_TRUE(response_done_);
  EXPECT_EQ(response_data_.StatusCode, HTTP_STATUS_204_NO_CONTENT);
  EXPECT_EQ(response_message_.BodyLength, 0U);
  // The connection holds what it needs until the child lets it go.
  ASSERT_OK(http_->Configure(http_, nullptr));
  EXPECT_EQ(machine_.PoolInUse(), pool);
}

TEST_F(HttpTest, AChunkedBodyComesRawFramingAndAllAndEndsWithItsLastChunk) {
  ASSERT_OK(Configure());
  // The caller gets all 46 bytes, with sizes, extension and trailer, and not just "wikipedia". The
  // client still has to follow the framing to know where the body ends.
  const std::string body = "4;ext=1\r\nwiki\r\n5\r\npedia\r\n0\r\nExpires: never\r\n\r\n";
  ASSERT_OK(Send(u"http://192.0.2.1/file"));
  // Chunked framing overrides the Content-Length of 3, which would otherwise cut the body short.
  // The first 10 bytes stop just after the "w" of "wiki", so a chunk is split between two
  // deliveries.
  tcp_.Last().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n" + body.substr(0, 10));
  // The body's first bytes come with the head when there is room for them.
  ASSERT_OK(AskHead(6));
  ASSERT_TRUE(response_done_);
  EXPECT_EQ(Body(), body.substr(0, 6));
  TakeFields();
  std::string read = body.substr(0, 6);
  tcp_.Last().Send(body.substr(10));
  // If the client missed the last chunk, the next token would stay pending and the ASSERT would
  // end the test, so the loop cannot run on.
  while (true) {
    ASSERT_OK(AskBody(7));
    ASSERT_TRUE(response_done_);
    ASSERT_OK(response_token_.Status);
    if (response_message_.BodyLength == 0) break;
    read += Body();
  }
  EXPECT_EQ(read, body);
  // Works on the same connection only if the trailer and its blank line were consumed exactly,
  // with nothing left in front of the next head.
  Exchange(u"http://192.0.2.1/again", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", 1);
  EXPECT_EQ(tcp_.Opened(), 1U);
}

TEST_F(HttpTest, AHeadOrAnErrorStatusEndsWithItsHeadAndKeepsTheConnection) {
  ASSERT_OK(Configure());
  ASSERT_OK(Send(u"http://192.0.2.1/grub.efi", HttpMethodHead));
  EXPECT_EQ(tcp_.Last().Take(), "HEAD /grub.efi HTTP/1.1\r\nHost: 192.0.2.1\r\n\r\n");
  // For HEAD the length only describes the file. Waiting for 2000000 bytes, or counting them as
  // unread, would keep the connection from being used for the next request.
  tcp_.Last().Send("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n");
  ASSERT_OK(AskHead());
  ASSERT_TRUE(response_done_);
  ASSERT_OK(response_token_.Status);
  EXPECT_EQ(TakeFields().at(0).second, "2000000");

  // A redirect or a missing file is never taken for the file.
  const std::pair<std::string_view, EFI_HTTP_STATUS_CODE> errors[] = {
      {"HTTP/1.1 302 Found\r\nLocation: http://192.0.2.9/\r\nContent-Length: 0\r\n\r\n", HTTP_STATUS_302_FOUND},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", HTTP_STATUS_404_NOT_FOUND},
      {"HTTP/1.1 308 Permanent Redirect\r\nContent-Length: 0\r\n\r\n", HTTP_STATUS_308_PERMANENT_REDIRECT},
      {"HTTP/1.1 599 Odd\r\nContent-Length: 0\r\n\r\n", HTTP_STATUS_UNSUPPORTED_STATUS},
  };
  for (const auto& [answer, code] : errors) {
    ASSERT_OK(Send(u"http://192.0.2.1/grub.efi"));
    tcp_.Last().Send(answer);
    ASSERT_OK(AskHead());
    ASSERT_TRUE(response_done_);
    // The token ends with an error, yet the status code and the fields are filled in, so the
    // caller still has fields to free.
    EXPECT_EQ(response_token_.Status, EFI_HTTP_ERROR) << answer;
    EXPECT_EQ(response_data_.StatusCode, code) << answer;
    TakeFields();
  }
  EXPECT_EQ(tcp_.Opened(), 1U);
}

TEST_F(HttpTest, TheConnectionIsOpenedAnewWhenTheLastOneCannotCarryTheRequest) {
  // One exchange and the URL that follows it. body_read is the room given to a single body token,
  // where 0 skips the body, and server_closes closes the connection after the exchange.
  struct Case {
    const char* why;
    std::string_view answer;
    size_t body_read;
    bool server_closes;
    std::u16string next;
  };
  const Case cases[] = {
      {"the server closed it", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", 1, true, u"http://192.0.2.1/"},
      {"the port changed", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", 1, false, u"http://192.0.2.1:81/"},
      {"the host changed", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", 1, false, u"http://198.51.100.2/"},
      {"the body was not read", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nxyz", 0, false, u"http://192.0.2.1/"},
      {"the body was read in part", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nxyz", 2, false, u"http://192.0.2.1/"},
      {"the server said close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", 1, false,
       u"http://192.0.2.1/"},
      {"the server speaks 1.0", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", 1, false, u"http://192.0.2.1/"},
      {"bytes followed the body", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxHTTP/1.1 200 OK\r\n\r\n", 1, false,
       u"http://192.0.2.1/"},
      {"bytes followed a head without body", "HTTP/1.1 204 No Content\r\n\r\njunk", 0, false, u"http://192.0.2.1/"},
      {"no length ends the body", "HTTP/1.1 200 OK\r\n\r\nuntil the close", 0, false, u"http://192.0.2.1/"},
  };
  for (const Case& each : cases) {
    ASSERT_OK(Configure());
    Exchange(u"http://192.0.2.1/", each.answer, each.body_read);
    if (each.server_closes) tcp_.Last().Close();
    // Counted after the first exchange, so that only the connection made for the next request adds
    // to it.
    const size_t before = tcp_.Opened();
    ASSERT_OK(Send(each.next));
    ASSERT_TRUE(request_done_);
    ASSERT_OK(request_token_.Status) << each.why;
    EXPECT_EQ(tcp_.Opened(), before + 1) << each.why;
    // One live connection means that the old one was closed and not merely left behind.
    EXPECT_EQ(tcp_.Live(), 1U) << each.why;
    // Resetting the child drops its connection, so no row starts on one kept from the row before.
    ASSERT_OK(http_->Configure(http_, nullptr));
  }
  // The answer to a kept one is sent on it: a keep-alive of 1.0 counts.
  ASSERT_OK(Configure());
  // HTTP/1.0 closes by default, as a row above shows. The explicit field, here with capitals,
  // turns that round.
  Exchange(u"http://192.0.2.1/", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx", 1);
  const size_t before = tcp_.Opened();
  ASSERT_OK(Send(u"http://192.0.2.1/"));
  EXPECT_EQ(tcp_.Opened(), before);
}

TEST_F(HttpTest, AHostileServerGetsAnErrorAndLosesTheConnection) {
  struct Case {
    const char* what;
    std::string head;
    // When set, the head itself must succeed and the error must come from a body token.
    bool body;  // The fault lies in the body.
    EFI_STATUS status;
  };
  // The row with a NUL passes its length of 27, since a string built from the bare literal would
  // stop at the NUL. In the row without CRLF, a chunk of size 2 takes "ab", and "c" stands where
  // the CR belongs.
  const Case cases[] = {
      {"a junk status line", "SSH-2.0-OpenSomething\r\n\r\n", false, EFI_PROTOCOL_ERROR},
      {"a bare LF", "HTTP/1.1 200 OK\nContent-Length: 1\r\n\r\n", false, EFI_PROTOCOL_ERROR},
      {"a header without end", "HTTP/1.1 200 OK\r\nX: " + std::string(kHeadSizeForTest, 'a'), false,
       EFI_PROTOCOL_ERROR},
      {"endless fields",
       [] {
         std::string head = "HTTP/1.1 200 OK\r\n";
         // 200 fields of 12 bytes make 2400 bytes, far below kHeadSizeForTest, so this row is
         // about the number of fields and not their size.
         for (int count = 0; count < 200; ++count) head += "X-Field: 1\r\n";
         return head + "\r\n";
       }(),
       false, EFI_PROTOCOL_ERROR},
      {"lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", false,
       EFI_PROTOCOL_ERROR},
      {"a length with letters", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", false, EFI_PROTOCOL_ERROR},
      {"a NUL in a value", std::string("HTTP/1.1 200 OK\r\nX: a\0b\r\n\r\n", 27), false, EFI_PROTOCOL_ERROR},
      {"a close mid-head", "HTTP/1.1 200 OK\r\nContent-", false, FakeTcp::kConnectionFin},
      {"an overflowing chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFF\r\n", true,
       EFI_PROTOCOL_ERROR},
      {"a chunk without its CRLF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", true,
       EFI_PROTOCOL_ERROR},
      {"a close mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, FakeTcp::kConnectionFin},
  };
  ASSERT_OK(Configure());
  const size_t pool = machine_.PoolInUse();
  for (const Case& each : cases) {
    // The child is not configured again between rows, so each Send also shows that it can open a
    // new connection after the previous fault.
    ASSERT_OK(Send(u"http://192.0.2.1/"));
    FakeTcp::Connection& server = tcp_.Last();
    server.Send(each.head);
    // The close follows the bytes, so the client sees a head or body that breaks off, and the
    // token ends with the status of the FIN.
    if (each.status == FakeTcp::kConnectionFin) server.Close();
    ASSERT_OK(AskHead());
    ASSERT_TRUE(response_done_) << each.what;
    if (each.body) {
      ASSERT_OK(response_token_.Status) << each.what;
      TakeFields();
      // Whatever came before the fault is the caller's; the fault ends the body.
      for (int read = 0; read < 4 && response_token_.Status == EFI_SUCCESS; ++read) {
        ASSERT_OK(AskBody(64));
        ASSERT_TRUE(response_done_) << each.what;
      }
    }
    EXPECT_EQ(response_token_.Status, each.status) << each.what;
    EXPECT_EQ(response_message_.Headers, nullptr) << each.what;
    EXPECT_EQ(tcp_.Live(), 0U) << each.what;
    // Nothing more can be read of it.
    EXPECT_EQ(AskBody(8), EFI_ACCESS_DENIED) << each.what;
  }
  EXPECT_EQ(machine_.PoolInUse(), pool);
}

TEST_F(HttpTest, RequestsThatCannotBeSentAreRefusedBeforeAnyConnection) {
  // Before Configure even a valid URL is refused.
  EXPECT_EQ(Send(u"http://192.0.2.1/"), EFI_NOT_STARTED);
  ASSERT_OK(Configure());
  // The URL rows with a space or a CRLF would alter the request line if sent as they are, and the
  // CRLF in a field value would add a header. Port 99999 exceeds 65535, and an IPv6 literal cannot
  // be reached from the IPv4 access point.
  const struct {
    std::u16string url;
    EFI_HTTP_METHOD method;
    std::vector<std::pair<std::string, std::string>> fields;
    EFI_STATUS status;
  } cases[] = {
      // There is no TLS here, and https is never sent in the clear in its place.
      {u"https://192.0.2.1/grub.efi", HttpMethodGet, {}, EFI_UNSUPPORTED},
      {u"ftp://192.0.2.1/grub.efi", HttpMethodGet, {}, EFI_UNSUPPORTED},
      {u"http://192.0.2.1/form", HttpMethodPost, {}, EFI_UNSUPPORTED},
      {u"http://192.0.2.1/a b", HttpMethodGet, {}, EFI_INVALID_PARAMETER},
      {u"http://192.0.2.1/a\r\nX: y", HttpMethodGet, {}, EFI_INVALID_PARAMETER},
      {u"http://user@192.0.2.1/", HttpMethodGet, {}, EFI_INVALID_PARAMETER},
      {u"http://192.0.2.1:99999/", HttpMethodGet, {}, EFI_INVALID_PARAMETER},
      {u"http:///path", HttpMethodGet, {}, EFI_INVALID_PARAMETER},
      {u"http://[2001:db8::1]/", HttpMethodGet, {}, EFI_INVALID_PARAMETER},
      {u"http://192.0.2.1/", HttpMethodGet, {{"Host", "a\r\nInjected: 1"}}, EFI_INVALID_PARAMETER},
      {u"http://192.0.2.1/", HttpMethodGet, {{"Bad Name", "x"}}, EFI_INVALID_PARAMETER},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(Send(each.url, each.method, each.fields), each.status) << Utf8(each.url);
    // A refused request is reported by the return value alone, and its event is not signalled.
    EXPECT_FALSE(request_done_);
  }
  EXPECT_EQ(tcp_.Opened(), 0U);
  // No lookup either, so the checks come before any use of the network.
  EXPECT_EQ(tcp_.lookups, 0U);
}

TEST_F(HttpTest, AHostNameIsResolvedForEachNewConnectionAndAFailureEndsTheRequest) {
  tcp_.names[u"boot.example"] = kFarServer;
  ASSERT_OK(Configure(false));
  Exchange(u"http://boot.example/grub.efi", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0);
  FakeTcp::Connection& server = tcp_.Last();
  EXPECT_EQ(server.Remote(), kFarServer);
  EXPECT_NE(server.configuration->AccessPoint.UseDefaultAddress, 0);
  // The default address has the interface's routes already.
  EXPECT_TRUE(server.gateways.empty());
  // The same host and port reuse the kept connection, so the name is not looked up a second time.
  Exchange(u"http://boot.example/grub.efi", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0);
  EXPECT_EQ(tcp_.lookups, 1U);

  // A name that cannot be resolved is a failure of the token, not of the call. The connection kept
  // from the last exchange is gone as well, and with no request under way a response is refused.
  ASSERT_OK(Send(u"http://missing.example/grub.efi"));
  ASSERT_TRUE(request_done_);
  EXPECT_EQ(request_token_.Status, EFI_NOT_FOUND);
  EXPECT_EQ(tcp_.Live(), 0U);
  EXPECT_EQ(AskHead(), EFI_ACCESS_DENIED);
}

TEST_F(HttpTest, AFailedOpeningEndsTheRequestWithItsStatus) {
  ASSERT_OK(Configure());
  // Leaves the connect pending until FinishConnect, so the request can be seen waiting and then
  // ending with exactly the status of the connect.
  tcp_.connect_at_once = false;
  ASSERT_OK(Send(u"http://192.0.2.1/"));
  EXPECT_FALSE(request_done_);
  tcp_.FinishConnect(tcp_.Last(), EFI_TIMEOUT);
  ASSERT_TRUE(request_done_);
  EXPECT_EQ(request_token_.Status, EFI_TIMEOUT);
  EXPECT_EQ(tcp_.Live(), 0U);
}

TEST_F(HttpTest, CancelAndResetEndTheTokensWithoutTouchingTheCallersBuffer) {
  ASSERT_OK(Configure());
  // The head announces 10 bytes but none are sent yet, so the body token below has to wait.
  Exchange(u"http://192.0.2.1/", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", 0);
  ASSERT_OK(AskBody(8));
  EXPECT_FALSE(response_done_);
  // The request token ended long ago, so there is nothing to cancel, and the pending response is
  // left alone.
  EXPECT_EQ(http_->Cancel(http_, &request_token_), EFI_NOT_FOUND);
  ASSERT_OK(http_->Cancel(http_, &response_token_));
  ASSERT_TRUE(response_done_);
  EXPECT_EQ(response_token_.Status, EFI_ABORTED);
  // The TCP receive must be withdrawn too. Left in place, it would write the late bytes into a
  // buffer that the caller has back.
  EXPECT_TRUE(tcp_.Last().receives.empty());
  tcp_.Last().Send("0123456789");
  EXPECT_EQ(body_, std::string(8, '\xEE'));
  // What came meanwhile is read by the next token.
  ASSERT_OK(AskBody(8));
  ASSERT_TRUE(response_done_);
  EXPECT_EQ(Body(), "01234567");

  // A request that is still opening its connection ends with the reset.
  tcp_.connect_at_once = false;
  ASSERT_OK(Send(u"http://192.0.2.1/"));
  EXPECT_FALSE(request_done_);
  ASSERT_OK(http_->Configure(http_, nullptr));
  ASSERT_TRUE(request_done_);
  EXPECT_EQ(request_token_.Status, EFI_ABORTED);
  EXPECT_EQ(tcp_.Live(), 0U);
  EFI_HTTP_CONFIG_DATA mode{.AccessPoint = {.IPv4Node = &point_}};
  EXPECT_EQ(http_->GetModeData(http_, &mode), EFI_NOT_STARTED);
}

// The address type has no comparison of its own, so its bytes are copied into a vector that
// EXPECT_EQ can compare and print.
std::vector<uint8_t> Ipv6(const EFI_IPv6_ADDRESS& address) {
  return {std::begin(address.Addr), std::end(address.Addr)};
}
std::vector<uint8_t> Ipv6(std::string_view text) { return Ipv6(Must(ParseAsciiIpv6(text))); }

// The parameter says whether the card has TCP4 beside TCP6, and it is handed to the fixture, which
// builds the TCP layer to match.
class HttpOverIpv6Test : public HttpTest, public testing::WithParamInterface<bool> {
 protected:
  HttpOverIpv6Test() : HttpTest(GetParam()) {}
};

// A card with TCP6 alone has the service too, standing on its TCP6 service binding.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutTcp4, HttpOverIpv6Test, testing::Bool());

TEST_P(HttpOverIpv6Test, ALiteralOrANameIsReachedThroughTcp6) {
  EFI_HTTPv6_ACCESS_POINT point{.LocalAddress = Must(ParseAsciiIpv6("2001:db8::5")), .LocalPort = 0};
  const EFI_HTTP_CONFIG_DATA config{.HttpVersion = HttpVersion11,
                                    .TimeOutMillisec = 0,
                                    .LocalAddressIsIPv6 = true,
                                    .AccessPoint = {.IPv6Node = &point}};
  ASSERT_OK(http_->Configure(http_, &config));
  // A separate buffer for the answer, so the address found in it was written by GetModeData and is
  // not left from point.
  EFI_HTTPv6_ACCESS_POINT given{};
  EFI_HTTP_CONFIG_DATA mode{.AccessPoint = {.IPv6Node = &given}};
  ASSERT_OK(http_->GetModeData(http_, &mode));
  EXPECT_NE(mode.LocalAddressIsIPv6, 0);
  EXPECT_EQ(Ipv6(given.LocalAddress), Ipv6("2001:db8::5"));

  Exchange(u"http://[2001:db8::1]:8080/grub.efi", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 2);
  EXPECT_EQ(Body(), "ok");
  FakeTcp::Connection& server = tcp_.Last();
  ASSERT_TRUE(server.ipv6);
  EXPECT_EQ(Ipv6(server.configuration6->AccessPoint.RemoteAddress), Ipv6("2001:db8::1"));
  EXPECT_EQ(Ipv6(server.configuration6->AccessPoint.StationAddress), Ipv6("2001:db8::5"));
  EXPECT_EQ(server.RemotePort(), 8080);
  // A timeout of 0 ms is passed on as 0 and not replaced by a default.
  EXPECT_EQ(server.options->ConnectionTimeout, 0U);

  tcp_.names6[u"boot.example"] = Must(ParseAsciiIpv6("2001:db8::7"));
  // Host and port both differ from the last exchange, so a new connection is opened. The one live
  // connection checked below shows that the old one was closed.
  Exchange(u"http://boot.example/grub.efi", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0);
  EXPECT_EQ(Ipv6(tcp_.Last().configuration6->AccessPoint.RemoteAddress), Ipv6("2001:db8::7"));
  EXPECT_EQ(tcp_.Live(), 1U);
  // An IPv4 literal cannot be reached from an IPv6 access point.
  EXPECT_EQ(Send(u"http://192.0.2.1/"), EFI_INVALID_PARAMETER);

  // The service's own TCP child is of the TCP that it stands on: TCP4 wherever there is one.
  const auto base = std::ranges::find_if(tcp_.connections, [](const auto& each) { return !each->used; });
  ASSERT_NE(base, tcp_.connections.end());
  EXPECT_EQ((*base)->ipv6, !GetParam());
}

}  // namespace
}  // namespace lumvo::tests
