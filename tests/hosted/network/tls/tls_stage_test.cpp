// HTTP's TLS stage on the hosted machine, through the TLS driver's service binding as https finds it, against a
// server of the test's own: the authorities and suites come from the variables, a server that cannot be verified is
// EFI_ACCESS_DENIED, and the records of a verified session carry a request and its answer.
#include "firmware_core/network/http/tls_stage.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "base/net/layer_utilities.h"
#include "base/services/event.h"
#include "base/services/variable.h"
#include "firmware_core/network/tls/service.h"
#include "tests/hosted/firmware_core/network/http/fake_tcp.h"
#include "tests/hosted/network/tls/peer.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/http.h"
#include "uefi/protocol/tls.h"
#include "uefi/signature_lists.h"

namespace lumvo::tests {
namespace {

using firmware_core::network::http::TlsAvailable;
using firmware_core::network::http::TlsStage;

constexpr uint32_t kStored = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

const KeyAndCertificate& Authority() {
  static const KeyAndCertificate made = MakeCertificate({.common_name = "Stage CA", .authority = true});
  return made;
}

const KeyAndCertificate& Server() {
  static const KeyAndCertificate made = MakeCertificate(
      {.common_name = "boot.example", .alternative_names = "DNS:boot.example,IP:192.0.2.1"}, &Authority());
  return made;
}

// One X.509 list of one certificate, as the page and the host store it.
Blob SignatureList(const Blob& certificate) {
  Blob list(sizeof(EFI_SIGNATURE_LIST) + sizeof(EFI_GUID) + certificate.size());
  auto* header = reinterpret_cast<EFI_SIGNATURE_LIST*>(list.data());
  header->SignatureType = EFI_CERT_X509_GUID;
  header->SignatureListSize = static_cast<uint32_t>(list.size());
  header->SignatureSize = static_cast<uint32_t>(sizeof(EFI_GUID) + certificate.size());
  std::ranges::copy(certificate, list.begin() + sizeof(EFI_SIGNATURE_LIST) + sizeof(EFI_GUID));
  return list;
}

Blob Copy(const Result<Buffer>& buffer) { return Blob(buffer->begin(), buffer->end()); }

class TlsStageTest : public testing::Test {
 protected:
  void SetUp() override {
    EXPECT_FALSE(TlsAvailable());
    ASSERT_OK(firmware_core::network::tls::InstallTlsService(service_handle_));
    ASSERT_TRUE(TlsAvailable());
  }

  static void Store(const char16_t* name, const EFI_GUID& vendor, const Blob& data) {
    ASSERT_OK(WriteVariable(name, vendor, kStored, data));
  }
  void TrustTheAuthority() {
    Store(EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID, SignatureList(Authority().Der()));
  }

  // The flights back and forth, as the HTTP child carries them, until the stage is through or refuses.
  EFI_STATUS Handshake(TlsStage& stage, TlsPeer& peer) {
    Result<Buffer> flight = stage.Start();
    for (int round = 0; round < 8 && flight && !stage.Established(); ++round) {
      const Blob answer = peer.Exchange(Copy(flight));
      flight = stage.TakeHandshake(answer);
    }
    if (!flight) return flight.error();
    if (!flight->empty()) from_server_ = peer.Exchange(Copy(flight));
    return stage.Established() ? EFI_SUCCESS : EFI_NOT_READY;
  }

  Machine machine_{{.random_numbers = true}};
  EFI_HANDLE service_handle_ = nullptr;
  Blob from_server_;  // What the server sent after the client's last flight.
};

TEST_F(TlsStageTest, AServerVerifiedByTheStoredAuthorityCarriesTheRequestAndItsAnswer) {
  TrustTheAuthority();
  TlsStage stage;
  ASSERT_OK(stage.Open("boot.example"));
  TlsPeer peer(Server());
  ASSERT_EQ(Handshake(stage, peer), EFI_SUCCESS);
  EXPECT_EQ(peer.ServerName(), "boot.example");
  EXPECT_EQ(peer.Version(), TLS1_3_VERSION);

  const std::string request = "GET /boot.efi HTTP/1.1\r\nHost: boot.example\r\n\r\n";
  const Result<Buffer> sealed = stage.Encrypt(BytesAt(request.data(), request.size()));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(peer.Receive(Copy(sealed)), request);
  // The answer arrives cut in two inside a record, as TCP may hand it over; the rest comes with the second part.
  Blob records = from_server_;
  const Blob answer = peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  records.insert(records.end(), answer.begin(), answer.end());
  const size_t half = records.size() - answer.size() / 2;
  const Result<Buffer> first = stage.Decrypt(Bytes(records).first(half));
  const Result<Buffer> second = stage.Decrypt(Bytes(records).subspan(half));
  ASSERT_TRUE(first && second);
  std::string plain(first->begin(), first->end());
  plain.append(second->begin(), second->end());
  EXPECT_EQ(plain, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
}

TEST_F(TlsStageTest, ServersThatCannotBeVerifiedAreAccessDenied) {
  static const KeyAndCertificate self_signed =
      MakeCertificate({.common_name = "boot.example", .alternative_names = "DNS:boot.example"});
  static const KeyAndCertificate expired = MakeCertificate(
      {.common_name = "boot.example", .alternative_names = "DNS:boot.example", .valid_from = -7200, .valid_until = -60},
      &Authority());
  TrustTheAuthority();
  const struct {
    const char* name;
    const KeyAndCertificate* server;
    const char* host;
  } rows[] = {{"self-signed", &self_signed, "boot.example"},
              {"expired", &expired, "boot.example"},
              {"another host", &Server(), "other.example"},
              {"another address", &Server(), "192.0.2.9"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TlsStage stage;
    ASSERT_OK(stage.Open(row.host));
    TlsPeer peer(*row.server);
    EXPECT_EQ(Handshake(stage, peer), EFI_ACCESS_DENIED);
    EXPECT_FALSE(peer.HandshakeDone());
    EXPECT_FALSE(stage.Established());
  }
}

TEST_F(TlsStageTest, WithoutAnAuthorityThatDecodesNoSessionOpens) {
  TlsStage stage;
  EXPECT_EQ(stage.Open("boot.example").Status(), EFI_ACCESS_DENIED);
  Store(EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID, SignatureList(Blob(40, 0x30)));
  EXPECT_EQ(stage.Open("boot.example").Status(), EFI_ACCESS_DENIED);
  EXPECT_FALSE(stage);
}

TEST_F(TlsStageTest, TheStoredCipherListIsAllThatIsOfferedAndABadOneRefusesHttps) {
  TrustTheAuthority();
  // ECDHE-ECDSA-AES128-GCM-SHA256, for the test's keys are on P-256.
  Store(kHttpTlsCipherListVariable, kHttpTlsCipherListVendorGuid, {0xC0, 0x2B});
  {
    TlsStage stage;
    ASSERT_OK(stage.Open("192.0.2.1"));
    TlsPeer peer(Server());
    ASSERT_EQ(Handshake(stage, peer), EFI_SUCCESS);
    EXPECT_EQ(peer.Version(), TLS1_2_VERSION);
    EXPECT_EQ(peer.Cipher(), 0xC02B);
  }
  // An odd length, and a list of nothing that the driver has.
  for (const Blob& bad : {Blob{0xC0, 0x2B, 0x00}, Blob{0x00, 0x05}}) {
    Store(kHttpTlsCipherListVariable, kHttpTlsCipherListVendorGuid, bad);
    TlsStage stage;
    EXPECT_EQ(stage.Open("192.0.2.1").Status(), EFI_ACCESS_DENIED);
  }
}

// A server that takes the connection and then says nothing cannot hold an https request: the handshake is bounded by
// the child's time-out, as the connection's opening is, and the connection goes with it.
TEST_F(TlsStageTest, AServerSilentThroughTheHandshakeEndsTheRequestAtTheTimeOut) {
  TrustTheAuthority();
  FakeTcp tcp;
  tcp.Connect();
  auto* binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
      Must(ProtocolOn(tcp.Controller(), EFI_HTTP_PROTOCOL::kServiceBindingGuid)));
  EFI_HANDLE child = nullptr;
  ASSERT_OK(binding->CreateChild(binding, &child));
  EFI_HTTP_PROTOCOL* http = Must(ProtocolOn<EFI_HTTP_PROTOCOL>(child));
  EFI_HTTPv4_ACCESS_POINT point{.UseDefaultAddress = true};
  const EFI_HTTP_CONFIG_DATA configuration{
      .HttpVersion = HttpVersion11, .TimeOutMillisec = 5000, .AccessPoint = {.IPv4Node = &point}};
  ASSERT_OK(http->Configure(http, &configuration));

  bool done = false;
  const Event done_event = Must(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, &done}));
  std::u16string url = u"https://192.0.2.1/boot.efi";
  EFI_HTTP_REQUEST_DATA request{.Method = HttpMethodGet, .Url = reinterpret_cast<CHAR16*>(url.data())};
  EFI_HTTP_MESSAGE message{.Data = {.Request = &request}};
  EFI_HTTP_TOKEN token{.Event = done_event.Get(), .Status = EFI_SUCCESS, .Message = &message};
  ASSERT_OK(http->Request(http, &token));
  EXPECT_FALSE(tcp.Last().Take().empty());  // The client's first flight went out.

  machine_.RunFor(Milliseconds(4900));
  EXPECT_OK(http->Poll(http));
  EXPECT_FALSE(done);
  machine_.RunFor(Milliseconds(200));
  EXPECT_OK(http->Poll(http));
  ASSERT_TRUE(done);
  EXPECT_EQ(token.Status, EFI_TIMEOUT);
  EXPECT_TRUE(tcp.Last().gone);
  EXPECT_OK(binding->DestroyChild(binding, child));
}

}  // namespace
}  // namespace lumvo::tests
