// HTTP boot's load-file flow on the hosted machine over played DHCP and HTTP services: the size query and the
// download that follows it, the offers it chooses among, what each failure prints, and what reaches the server.
#include "uefi/protocol/load_file.h"

#include <gtest/gtest.h>

#include "base/containers/scope_exit.h"
#include "base/device_path/handles.h"
#include "base/net/dhcp_message.h"
#include "tests/hosted/network/http_boot/fake_services.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/http_boot_callback.h"
#include "uefi/protocol/other_guids.h"
#include "uefi/protocol/ram_disk.h"

namespace lumvo::tests {
namespace {

constexpr uint32_t kOffered = 0xC0000264;  // 192.0.2.100

// The length goes into one byte, so data must stay within 255 bytes. Empty data gives a valid
// option of two bytes, the code and a zero.
std::vector<uint8_t> Option(uint8_t code, std::string_view data) {
  std::vector<uint8_t> bytes = {code, static_cast<uint8_t>(data.size())};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// A server's offer whose fixed part names no server and no boot file, so that only the options
// speak. An address of zero makes an offer without an address. The buffer is sized to what the
// message needs: the fixed minimum and the options, end mark included.
std::vector<uint8_t> Offer(uint32_t address, std::vector<std::vector<uint8_t>> extra) {
  std::vector<uint8_t> options = {
      kDhcp4OptionMessageType, 1, kDhcp4Offer, kDhcp4OptionServerIdentifier, 4, 192, 0, 2, 1};
  for (const auto& option : extra) options.insert(options.end(), option.begin(), option.end());
  options.push_back(kDhcp4OptionEnd);
  const std::array<uint8_t, 64> server_name{};
  const std::array<uint8_t, 128> file{};
  const Dhcp4Message message{.operation = Dhcp4Message::kBootReply,
                             .your_address = address,
                             .server_name = server_name,
                             .file = file,
                             .options = options};
  std::vector<uint8_t> bytes(Dhcp4Message::kMinimumSize + options.size());
  ByteWriter writer(bytes);
  EXPECT_OK(message.Write(writer));
  return bytes;
}

// Option 60 marks the offer as one for HTTP boot, 67 carries the URI and 6 the name server
// 192.0.2.53. The length of 4 is spelled out because the address has a zero byte, at which a plain
// string would end.
std::vector<uint8_t> HttpOffer(std::string_view uri, uint32_t address = kOffered) {
  return Offer(address, {Option(60, "HTTPClient"), Option(67, uri), Option(6, std::string("\xC0\x00\x02\x35", 4))});
}

// The body comes in two pieces, so a reader has to put it together: 27 bytes are served as 13 and
// then 14.
ScriptedResponse File(std::string body, std::string type = "application/efi") {
  return {.headers = {{"Content-Type", type}, {"Content-Length", std::to_string(body.size())}},
          .body = {body.substr(0, body.size() / 2), body.substr(body.size() / 2)}};
}

// What a HEAD request gets: the same code and headers, with the length of a body that does not
// follow.
ScriptedResponse HeadOf(const ScriptedResponse& response) {
  return {.code = response.code, .headers = response.headers};
}

// Binds the driver to the played controller and keeps the one load-file child that comes of it.
// Each test scripts offers and responses first and then calls Load, as a boot manager would.
class HttpBootTest : public testing::Test {
 protected:
  void SetUp() override {
    // The connect is recursive, so that drivers also bind to the children it creates. It must come
    // before the search for the load-file handle.
    ASSERT_OK(BootServices().ConnectController(services_.Controller(), nullptr, nullptr, true));
    const auto handles = Must(HandlesWith(EFI_LOAD_FILE_PROTOCOL::kGuid));
    ASSERT_EQ(handles.size(), 1U);
    child_ = handles[0];
    loader_ = Must(ProtocolOn<EFI_LOAD_FILE_PROTOCOL>(child_));
  }

  void TearDown() override {
    // Unbinding has to take the load-file handle away and return every HTTP child, whatever state
    // the test left the session in.
    EXPECT_OK(BootServices().DisconnectController(services_.Controller(), nullptr, nullptr));
    EXPECT_TRUE(HandlesWith(EFI_LOAD_FILE_PROTOCOL::kGuid).value_or(Vector<EFI_HANDLE>()).empty());
    EXPECT_EQ(services_.http_children, 0);
  }

  // The child's own path, or one that ends in a URI node of its own.
  DevicePath PathWith(std::optional<std::string_view> uri) {
    // A clone, because a load puts a new path on the child. The caller's copy keeps naming the
    // child as it was before.
    if (!uri) return Must(CloneDevicePath(Must(DevicePathOfHandle(child_))));
    DevicePathBuilder builder;
    builder.Append(services_.Path()).AppendNode(IPv4_DEVICE_PATH{});
    builder.AppendNode(URI_DEVICE_PATH{}, BytesAt(uri->data(), uri->size()));
    return Must(builder.Finish());
  }

  // The size goes in as the buffer's room and comes out as the file's size. A null buffer with
  // size 0 asks for the size alone.
  EFI_STATUS Load(const DevicePath& path, size_t& size, void* buffer, bool boot_policy = true) {
    return loader_->LoadFile(loader_, path.Raw(), boot_policy, &size, buffer);
  }

  // The transcript holds everything since the start, so a test that loads more than once has to
  // cut off what was there before.
  std::string Printed() {
    machine_.Settle();
    return machine_.Display().Transcript();
  }

  // Declared before the services, so the machine is up when they install their protocols and is
  // still there when they are destroyed.
  Machine machine_{{.volume = {"HttpBootLoader"}}};
  FakeHttpBootServices services_;
  EFI_HANDLE child_ = nullptr;
  EFI_LOAD_FILE_PROTOCOL* loader_ = nullptr;
};

TEST_F(HttpBootTest, ASizeQueryThenADownloadOfTheOfferedUri) {
  const std::string image = "MZ this stands for a loader";
  services_.offers = {HttpOffer("http://192.0.2.1/boot/grub.efi")};
  // One response for the HEAD of the size query and one for the GET of the download.
  services_.responses = {HeadOf(File(image)), File(image)};
  const DevicePath path = PathWith(std::nullopt);
  size_t size = 0;
  // This status is how a size query succeeds: the size is known and a buffer of that size is
  // wanted.
  ASSERT_EQ(Load(path, size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, image.size());

  // The path names the file now: the station, port 80, the offer's name server and the URI.
  const DevicePathView named = Must(DevicePathOfHandle(child_));
  const auto* ip = named.Find<IPv4_DEVICE_PATH>().value().As<IPv4_DEVICE_PATH>();
  EXPECT_EQ(ip->LocalIpAddress.Addr[3], 100);
  EXPECT_EQ(ip->RemotePort, 80);
  EXPECT_EQ(ip->GatewayIpAddress.Addr[3], 1);
  EXPECT_EQ(ip->SubnetMask.Addr[2], 255);
  // The URI has 30 characters; the 31st byte is the terminator, which belongs to the node's data
  // as well.
  EXPECT_EQ(AsAscii(named.Last().Tail()), std::string_view("http://192.0.2.1/boot/grub.efi\0", 31));
  EXPECT_TRUE(named.Find<DNS_DEVICE_PATH>().has_value());
  // IPv4 settings take a name server by hand only under the static policy, so the policy has to
  // change for the offer's server to be stored.
  EXPECT_EQ(services_.policy, Ip4Config2PolicyStatic);
  EXPECT_EQ(services_.dns_servers, (std::vector<uint8_t>{192, 0, 2, 0x35}));

  std::string loaded(size, '\0');
  // The old path still works, though the child's own path has changed since the query.
  ASSERT_EQ(Load(path, size, loaded.data()), EFI_SUCCESS);
  EXPECT_EQ(loaded, image);
  EXPECT_EQ(services_.dhcp_starts, 1);  // The download needed no second exchange.
  ASSERT_EQ(services_.requests.size(), 2U);
  EXPECT_EQ(services_.requests[0].method, HttpMethodHead);
  EXPECT_EQ(services_.requests[1].method, HttpMethodGet);
  EXPECT_EQ(services_.requests[1].url, u"http://192.0.2.1/boot/grub.efi");
  EXPECT_EQ(services_.requests[1].headers["Host"], "192.0.2.1");
  EXPECT_EQ(services_.requests[1].headers["User-Agent"], "UefiHttpBoot/1.0");
  EXPECT_EQ(services_.requests[1].headers["Accept"], "*/*");
  // One offer gives one received event. A second exchange would show here as a repeated sequence.
  EXPECT_EQ(services_.dhcp_events, (std::vector<EFI_DHCP4_EVENT>{Dhcp4SendDiscover, Dhcp4RcvdOffer, Dhcp4SelectOffer,
                                                                 Dhcp4SendRequest, Dhcp4RcvdAck}));
  const std::string printed = Printed();
  for (const std::string_view line :
       {">>Start HTTP Boot over IPv4", "Station IP address is 192.0.2.100", "URI: http://192.0.2.1/boot/grub.efi",
        "File Size: 27 Bytes", "Downloading...100%"}) {
    EXPECT_TRUE(printed.contains(line)) << line << "\n" << printed;
  }
  EXPECT_FALSE(printed.contains("Error")) << printed;
}

TEST_F(HttpBootTest, AChunkedAnswerIsReadOnceForTheSizeAndServedFromTheCache) {
  services_.offers = {HttpOffer("http://192.0.2.1/a.efi")};
  // The pieces cut the first chunk's data in two and put the second chunk's size line in the
  // middle of a piece. Chunks of 5 and 6 bytes make 11.
  const ScriptedResponse chunked{.headers = {{"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}},
                                 .body = {"5\r\nhel", "lo\r\n6;x\r\n world\r\n", "0\r\n\r\n"}};
  services_.responses = {HeadOf(chunked), chunked};
  const DevicePath path = PathWith(std::nullopt);
  size_t size = 0;
  ASSERT_EQ(Load(path, size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 11U);  // The chunks count, not the length that came beside them.
  std::string loaded(size, '\0');
  ASSERT_EQ(Load(path, size, loaded.data()), EFI_SUCCESS);
  EXPECT_EQ(loaded, "hello world");
  // The HEAD cannot tell the size of a chunked body, so the size query already had to send the
  // GET. The load after it sends nothing more.
  EXPECT_EQ(services_.requests.size(), 2U);
}

// An address-only offer beside an HTTP offer without an address: the address of the one, the URI of the other.
TEST_F(HttpBootTest, TheUriMayComeFromAnOfferWithoutAnAddress) {
  // The second offer has a URI but address zero. The third has an address but an empty URI, so it
  // must not win although it calls itself an HTTP offer.
  services_.offers = {Offer(kOffered, {}), HttpOffer("http://192.0.2.9/p.efi", 0),
                      Offer(kOffered + 1, {Option(60, "HTTPClient"), Option(67, "")})};
  services_.responses = {HeadOf(File("x")), File("x")};
  size_t size = 0;
  ASSERT_EQ(Load(PathWith(std::nullopt), size, nullptr), EFI_BUFFER_TOO_SMALL);
  // The server that gives the address is the one to be asked for the lease, so the choice falls on
  // the first offer even though the URI comes from the second.
  EXPECT_EQ(services_.chosen, services_.offers[0]);
  EXPECT_EQ(services_.requests.at(0).url, u"http://192.0.2.9/p.efi");
}

// Each row makes one size query fail and checks its status, its lines and how many requests went
// out. The loop at the end lets the query succeed and makes the download fail.
TEST_F(HttpBootTest, FailuresPrintTheirLinesAndEndTheSession) {
  struct Row {
    const char* name;
    std::optional<std::string_view> path_uri;
    std::deque<ScriptedResponse> responses;
    EFI_STATUS status;
    std::vector<std::string_view> lines;
    size_t requests;
  };
  const ScriptedResponse missing{.code = HTTP_STATUS_404_NOT_FOUND};
  const ScriptedResponse moved{.code = HTTP_STATUS_302_FOUND, .headers = {{"Location", "http://192.0.2.7/x.efi"}}};
  const ScriptedResponse no_type{.headers = {{"Content-Length", "4"}}, .body = {"abcd"}};
  ScriptedResponse cut = File("abcdefgh");
  // Four of the eight promised bytes are left, and the read after them fails.
  cut.body.pop_back();
  cut.body_failure = EFI_ABORTED;
  // After the four bytes of data an X stands where the chunk's CR is due.
  const ScriptedResponse broken{.headers = {{"Transfer-Encoding", "chunked"}}, .body = {"4\r\nabcdX\r\n"}};
  // Header names do not depend on case, so these are two lengths for one body, and they disagree.
  const ScriptedResponse doubled{.headers = {{"Content-Length", "4"}, {"content-length", "5"}}};
  // A parser that stops at the first letter would take this for 12; the whole value has to be
  // refused.
  const ScriptedResponse lettered{.headers = {{"Content-Length", "12abc"}}};
  // Rows with two responses see the HEAD and then the GET that is tried when the HEAD gave no
  // usable size. Rows with no requests must fail on the URI alone. One of those has a host that
  // decodes to a CR LF, which would begin a header line of its own if it reached the Host header.
  const Row rows[] = {
      {"not found",
       std::nullopt,
       {missing, missing},
       EFI_HTTP_ERROR,
       {"Client Error: 404 Not Found", "Could not retrieve NBP file size from HTTP server.",
        "Error: Unexpected network error."},
       2},
      {"redirected",
       std::nullopt,
       {moved, moved},
       EFI_HTTP_ERROR,
       {"HTTP ERROR: Resource Redirected.", "New Location: http://192.0.2.7/x.efi", "Redirection: 302 Found"},
       2},
      {"another scheme",
       "ftp://192.0.2.1/x.efi",
       {},
       EFI_INVALID_PARAMETER,
       {"Error: Invalid URI address.", "Could not retrieve NBP file size from HTTP server."},
       0},
      {"no TLS",
       "https://192.0.2.1/x.efi",
       {},
       EFI_UNSUPPORTED,
       {"Error: HTTPS is not available: this firmware has no TLS."},
       0},
      {"no file type",
       "http://192.0.2.1/x.bin",
       {no_type, no_type},
       EFI_NOT_FOUND,
       {"Could not retrieve NBP file size from HTTP server."},
       2},
      {"a host that would break the request",
       "http://192.0.2.1%0D%0AX-Injected:%20yes/x.efi",
       {},
       EFI_INVALID_PARAMETER,
       {},
       0},
      {"a path too short for an extension",
       "http://192.0.2.1/a",
       {no_type, no_type},
       EFI_NOT_FOUND,
       {"Could not retrieve NBP file size from HTTP server."},
       2},
      {"lengths that differ",
       "http://192.0.2.1/x.efi",
       {doubled, doubled},
       EFI_PROTOCOL_ERROR,
       {"Unexpected network error"},
       2},
      {"a length with letters",
       "http://192.0.2.1/x.efi",
       {lettered, lettered},
       EFI_PROTOCOL_ERROR,
       {"Unexpected network error"},
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    services_.offers = {HttpOffer("http://192.0.2.1/boot/grub.efi")};
    // Replaces whatever the last row left unread, so each row starts with its own script.
    services_.responses = row.responses;
    services_.requests.clear();
    // The length before the load marks where this row's output begins, so that a line from an
    // earlier row cannot satisfy it.
    const size_t printed_before = Printed().size();
    size_t size = 0;
    EXPECT_EQ(Load(PathWith(row.path_uri), size, nullptr), row.status);
    const std::string printed = Printed().substr(printed_before);
    for (const std::string_view line : row.lines) EXPECT_TRUE(printed.contains(line)) << line << "\n" << printed;
    EXPECT_EQ(services_.requests.size(), row.requests);
    EXPECT_EQ(services_.http_children, 0);  // The session ended with its HTTP child.
  }
  // Once for the HEAD and once for the GET.
  const std::string printed = Printed();
  // If the line were missing altogether, npos + 1 wraps to 0, the second search covers the whole
  // text and the check still fails.
  const size_t first = printed.find("Client Error: 404 Not Found");
  EXPECT_NE(printed.find("Client Error: 404 Not Found", first + 1), std::string::npos);

  // A download that breaks off, breaks its framing, or is answered by a head without a body (which only names the
  // length the file would have) boots nothing.
  ScriptedResponse no_content = HeadOf(File("abcdefgh"));
  // Both codes lie below 300, so the fake reports success and a read of the body gives zero bytes
  // without an error. Only the missing eight bytes tell the driver that nothing was loaded.
  no_content.code = HTTP_STATUS_204_NO_CONTENT;
  ScriptedResponse interim = HeadOf(File("abcdefgh"));
  interim.code = HTTP_STATUS_100_CONTINUE;
  for (const ScriptedResponse& bad : {cut, broken, no_content, interim}) {
    // The HEAD is a good one each time, so the failure can only come from the download.
    services_.responses = {HeadOf(File("abcdefgh")), bad};
    size_t size = 0;
    const DevicePath path = PathWith(std::nullopt);
    ASSERT_EQ(Load(path, size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::string loaded(size, '\0');
    EXPECT_NE(Load(path, size, loaded.data()), EFI_SUCCESS) << bad.code;
  }
}

TEST_F(HttpBootTest, HttpsIsAskedOfTheHttpServiceOnceATlsDriverOffersItsBindingAnywhere) {
  // The TLS driver's binding lies on its own image's handle, never on the card.
  EFI_HANDLE tls = nullptr;
  // Its functions are null: the driver is to see that the binding exists, and must not call it.
  static EFI_SERVICE_BINDING_PROTOCOL binding{};
  ASSERT_OK(BootServices().InstallProtocolInterface(&tls, &EFI_TLS_SERVICE_BINDING_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                                    &binding));
  // Takes the binding away even when an ASSERT leaves the test early.
  const ScopeExit uninstall([&] {
    Ignore(BootServices().UninstallProtocolInterface(tls, &EFI_TLS_SERVICE_BINDING_PROTOCOL_GUID, &binding));
  });
  services_.offers = {HttpOffer("https://192.0.2.1/boot/grub.efi")};
  // One response is enough, as the HEAD names the length and no download follows.
  services_.responses = {HeadOf(File("0123456789"))};
  size_t size = 0;
  EXPECT_EQ(Load(PathWith(std::nullopt), size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 10U);
  ASSERT_EQ(services_.requests.size(), 1U);
  EXPECT_EQ(services_.requests[0].url, u"https://192.0.2.1/boot/grub.efi");
  EXPECT_FALSE(Printed().contains("HTTPS is not available")) << Printed();
}

TEST_F(HttpBootTest, CallsThatCannotBeServedAreRefusedFirst) {
  size_t size = 0;
  // Without the boot policy the call asks for a certain file rather than for a boot choice, which
  // this child does not serve.
  EXPECT_EQ(Load(PathWith(std::nullopt), size, nullptr, false), EFI_UNSUPPORTED);
  size = 10;
  // Room for 10 bytes but no buffer contradicts itself, so it is refused and not taken for a size
  // query.
  EXPECT_EQ(Load(PathWith(std::nullopt), size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(services_.dhcp_starts, 0);
  EXPECT_EQ(loader_->LoadFile(loader_, nullptr, true, &size, nullptr), EFI_INVALID_PARAMETER);

  // A buffer smaller than the file: the size again, before any of the body is read.
  services_.offers = {HttpOffer("http://192.0.2.1/boot/grub.efi")};
  // The second response must stay unused: the size from the HEAD is enough to see that 4 bytes
  // cannot hold 10.
  services_.responses = {HeadOf(File("0123456789")), File("0123456789")};
  size = 0;
  const DevicePath path = PathWith(std::nullopt);
  ASSERT_EQ(Load(path, size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::string small(4, '\0');
  size = small.size();
  EXPECT_EQ(Load(path, size, small.data()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 10U);
  EXPECT_TRUE(Printed().contains("Error: Buffer size is smaller than the requested file.")) << Printed();
  EXPECT_EQ(services_.requests.size(), 1U);
}

}  // namespace
}  // namespace lumvo::tests

namespace lumvo::tests {
namespace {

TEST_F(HttpBootTest, WithoutALinkNothingIsSent) {
  // The driver is bound by now, so it has to look at the link when the load is called.
  services_.link = false;
  size_t size = 0;
  EXPECT_EQ(Load(PathWith(std::nullopt), size, nullptr), EFI_NO_MEDIA);
  EXPECT_TRUE(Printed().contains("Error: Could not detect network connection.")) << Printed();
  EXPECT_EQ(services_.dhcp_starts, 0);
  EXPECT_FALSE(Printed().contains(">>Start HTTP Boot")) << Printed();
}

// What the played RAM disk was told last. The parent path is kept as bytes, since the pointer
// belongs to the caller.
struct RecordedDisk {
  uint64_t base = 0, size = 0;
  EFI_GUID type{};
  std::vector<uint8_t> parent;
};
// Outside the test because the Register function is a lambda without captures.
RecordedDisk recorded_disk;

// A disk image comes back as a RAM disk on the child's new path, and the call says so.
TEST_F(HttpBootTest, ADiskImageBecomesARamDisk) {
  // Static because it is installed for good, and the handle database must not be left with a
  // pointer into a finished test's stack.
  static const EFI_RAM_DISK_PROTOCOL ram_disk{
      .Register = [](uint64_t base, uint64_t size, const EFI_GUID* type, const EFI_DEVICE_PATH_PROTOCOL* parent,
                     EFI_DEVICE_PATH_PROTOCOL** path) -> EFI_STATUS {
        const Bytes bytes = Must(DevicePathView::From(parent)).AsBytes();
        recorded_disk = {base, size, *type, {bytes.begin(), bytes.end()}};
        *path = nullptr;
        return EFI_SUCCESS;
      },
      .Unregister = nullptr,
  };
  Must(InstallForGood(nullptr, {&ram_disk}));
  const std::string image(4096, 'C');
  services_.offers = {HttpOffer("http://192.0.2.1/live.ISO")};
  // The content type names no kind of image, so the URI's extension has to decide, and it is in
  // capitals to show that case does not matter.
  services_.responses = {HeadOf(File(image, "application/octet-stream")), File(image, "application/octet-stream")};
  const DevicePath path = PathWith(std::nullopt);
  size_t size = 0;
  // For a disk image this warning replaces the usual status of the size query. It is no error
  // code, so a caller that tests only for errors would take the query for a finished load.
  ASSERT_EQ(Load(path, size, nullptr), EFI_WARN_FILE_SYSTEM);
  ASSERT_EQ(size, image.size());
  std::string loaded(size, '\0');
  ASSERT_EQ(Load(path, size, loaded.data()), EFI_WARN_FILE_SYSTEM);
  EXPECT_EQ(loaded, image);
  // The disk lies in the caller's own buffer and not in a copy, so that memory must last as long
  // as the disk is used.
  EXPECT_EQ(recorded_disk.base, AddressOf(loaded.data()));
  EXPECT_EQ(recorded_disk.size, image.size());
  EXPECT_EQ(recorded_disk.type, "3D5ABD30-4175-87CE-6D64-D2ADE523C4BB"_guid);
  // Read after the load, because the disk's parent is the path that the load gave the child and
  // not the one passed in.
  const Bytes child_path = Must(DevicePathOfHandle(child_)).AsBytes();
  EXPECT_EQ(recorded_disk.parent, std::vector<uint8_t>(child_path.begin(), child_path.end()));
}

// Outside the test because the callback can capture nothing; the test clears it before use.
std::vector<EFI_HTTP_BOOT_CALLBACK_DATA_TYPE> told;

// A callback of another party's on the child is told everything and gives the credentials; all of them are sent.
TEST_F(HttpBootTest, CredentialsFromTheCallbackAreSentWhole) {
  struct Callback {
    EFI_HTTP_BOOT_CALLBACK_PROTOCOL protocol{.Callback = [](EFI_HTTP_BOOT_CALLBACK_PROTOCOL*,
                                                            EFI_HTTP_BOOT_CALLBACK_DATA_TYPE type, BOOLEAN,
                                                            uint32_t length, void* data) -> EFI_STATUS {
      told.push_back(type);
      if (type == HttpBootHttpAuthInfo) {
        // The callback is offered 255 bytes and fills 100 without a terminator. The header checked
        // below ends after those 100, so the rest of the buffer has to arrive zeroed.
        EXPECT_EQ(length, 255U);
        std::memset(data, 'k', 100);
      }
      return EFI_SUCCESS;
    }};
  };
  static Callback callback;
  told.clear();
  ASSERT_OK(BootServices().InstallProtocolInterface(&child_, &EFI_HTTP_BOOT_CALLBACK_PROTOCOL::kGuid,
                                                    EFI_NATIVE_INTERFACE, &callback.protocol));
  // Runs when the test's body ends, before TearDown disconnects the driver and expects the child
  // to be gone.
  const ScopeExit uninstall([&] {
    Ignore(
        BootServices().UninstallProtocolInterface(child_, &EFI_HTTP_BOOT_CALLBACK_PROTOCOL::kGuid, &callback.protocol));
  });
  const ScriptedResponse challenge{.code = HTTP_STATUS_401_UNAUTHORIZED,
                                   .headers = {{"WWW-Authenticate", "Basic realm=\"boot\""}}};
  services_.offers = {HttpOffer("http://192.0.2.1/boot/grub.efi")};
  // The first HEAD meets the challenge, the second repeats it with the credentials, and the GET is
  // the download.
  services_.responses = {challenge, HeadOf(File("abc")), File("abc")};
  const DevicePath path = PathWith(std::nullopt);
  size_t size = 0;
  ASSERT_EQ(Load(path, size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::string loaded(size, '\0');
  ASSERT_EQ(Load(path, size, loaded.data()), EFI_SUCCESS);
  ASSERT_EQ(services_.requests.size(), 3U);
  // Asked with contains, since the index operator would add an empty entry.
  EXPECT_FALSE(services_.requests[0].headers.contains("Authorization"));
  // The callback's bytes follow the scheme's name unchanged; the driver does not encode them.
  EXPECT_EQ(services_.requests[1].headers["Authorization"], "Basic " + std::string(100, 'k'));
  EXPECT_TRUE(std::ranges::contains(told, HttpBootDhcp4));
  EXPECT_TRUE(std::ranges::contains(told, HttpBootHttpEntityBody));
  EXPECT_FALSE(Printed().contains("Downloading")) << "the driver's own progress stays away";
}

}  // namespace
}  // namespace lumvo::tests
