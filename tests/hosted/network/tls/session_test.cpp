// TLS sessions against a server of the test's own: the handshake that verifies its chain, host and validity, the
// refusals that leave no connection, cipher lists, and the records of application data through the protocol tables.
#include "firmware_core/network/tls/session.h"

#include <gtest/gtest.h>

#include "base/memory/pool.h"
#include "tests/hosted/network/tls/peer.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using firmware_core::network::tls::TlsSession;

// Runs a TlsSession through its EFI protocol tables against a TlsPeer in memory. A test first sets
// authorities, host and ciphers, since these are refused once a handshake is under way. Handshake
// then carries flights between Build and the peer's Exchange, and Process encrypts or decrypts
// application data. The authority and the server certificate are made on first use and shared by
// the tests, while each test gets a fresh session from the fixture.
const KeyAndCertificate& Authority() {
  static const KeyAndCertificate made = MakeCertificate({.common_name = "Test CA", .authority = true});
  return made;
}

const KeyAndCertificate& Server() {
  static const KeyAndCertificate made = MakeCertificate(
      {.common_name = "boot.example", .alternative_names = "DNS:boot.example,IP:192.0.2.1"}, &Authority());
  return made;
}

class TlsSessionTest : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test's body from running on a session that did not start.
  void SetUp() override { ASSERT_TRUE(session_.Start()); }

  EFI_TLS_PROTOCOL* Tls() { return session_.Interface<EFI_TLS_PROTOCOL>(); }
  EFI_TLS_CONFIGURATION_PROTOCOL* Configuration() { return session_.Interface<EFI_TLS_CONFIGURATION_PROTOCOL>(); }

  // Taken by value because SetData wants a pointer to bytes it could change, and callers pass
  // temporaries.
  EFI_STATUS AddAuthority(Blob data) {
    return Configuration()->SetData(Configuration(), EfiTlsConfigDataTypeCACertificate, data.data(), data.size());
  }
  EFI_STATUS SetHost(const char* name) {
    EFI_TLS_VERIFY_HOST host{.Flags = EFI_TLS_VERIFY_FLAG_NONE, .HostName = const_cast<char*>(name)};
    return Tls()->SetSessionData(Tls(), EfiTlsVerifyHost, &host, sizeof(host));
  }
  EFI_STATUS SetCiphers(Blob codes) {
    return Tls()->SetSessionData(Tls(), EfiTlsCipherList, codes.data(), codes.size());
  }

  // One call of BuildResponsePacket with the room it asks for.
  EFI_STATUS Build(const Blob& request, Blob& response) {
    // A size of zero with no buffer asks how much room the answer needs. If nothing is to be sent,
    // this first call already succeeds and the response ends up empty.
    size_t size = 0;
    uint8_t* input = request.empty() ? nullptr : const_cast<uint8_t*>(request.data());
    EFI_STATUS status = Tls()->BuildResponsePacket(Tls(), input, request.size(), nullptr, &size);
    if (status == EFI_BUFFER_TOO_SMALL) {
      response.resize(size);
      // The request is not passed again: the session took it in on the first call and holds the
      // answer until there is room for it. Passing it twice would feed the same records in twice.
      status = Tls()->BuildResponsePacket(Tls(), nullptr, 0, response.data(), &size);
    }
    // An aborted handshake can still have bytes to send, the alert for the server, so they are
    // kept for that status too.
    response.resize(status == EFI_SUCCESS || status == EFI_ABORTED ? size : 0);
    return status;
  }

  // The flights back and forth until the session is through or refuses.
  EFI_STATUS Handshake(TlsPeer& peer) {
    Blob flight;
    EFI_STATUS status = Build({}, flight);
    // In TLS 1.3 one round is enough: hello out, the server's flight in, and the session is
    // through with its last flight still in hand. TLS 1.2 takes a second round for the server's
    // final messages. The limit of 8 ends an exchange that gets nowhere.
    for (int round = 0; round < 8 && status == EFI_SUCCESS && session_.State() == EfiTlsSessionHandShaking; ++round) {
      const Blob answer = peer.Exchange(flight);
      status = Build(answer, flight);
    }
    // Delivers what the loop left unsent: the client's last flight, without which the server never
    // finishes, or the alert after a refusal.
    if (!flight.empty()) from_server_ = peer.Exchange(flight);
    return status;
  }

  // Through ProcessPacket, as two fragments, freeing the table it gives.
  Blob Process(const Blob& input, EFI_TLS_CRYPT_MODE mode, EFI_STATUS expected = EFI_SUCCESS) {
    // Cutting the input in the middle, wherever that falls in a record, shows that fragments are
    // treated as one stream.
    const size_t half = input.size() / 2;
    EFI_TLS_FRAGMENT_DATA parts[2] = {
        {static_cast<uint32_t>(half), const_cast<uint8_t*>(input.data())},
        {static_cast<uint32_t>(input.size() - half), const_cast<uint8_t*>(input.data() + half)}};
    // The table pointer goes in and out. On success it is replaced by a new table with one
    // fragment, while parts and the input stay with the caller.
    EFI_TLS_FRAGMENT_DATA* table = parts;
    uint32_t count = 2;
    const EFI_STATUS status = Tls()->ProcessPacket(Tls(), &table, &count, mode);
    EXPECT_EQ(status, expected);
    if (status != EFI_SUCCESS) return {};
    EXPECT_EQ(count, 1u);
    const auto* bytes = static_cast<const uint8_t*>(table->FragmentBuffer);
    Blob output(bytes, bytes + table->FragmentLength);
    // The buffer and the table are separate pool blocks. The buffer goes first because its address
    // is read from the table.
    PoolRelease(table->FragmentBuffer);
    PoolRelease(table);
    return output;
  }

  // Reads a value of fixed size. The size goes in as the room available and must come back as
  // exactly the size of T.
  template <class T>
  T Get(EFI_TLS_SESSION_DATA_TYPE type) {
    T value{};
    size_t size = sizeof(value);
    EXPECT_EQ(Tls()->GetSessionData(Tls(), type, &value, &size), EFI_SUCCESS);
    EXPECT_EQ(size, sizeof(value));
    return value;
  }

  TlsSession session_;
  Blob from_server_;  // What the server sent after the client's last flight: TLS 1.3's tickets.
};

TEST_F(TlsSessionTest, AVerifiedServerGetsTls13WithItsNameAndDataGoesBothWays) {
  ASSERT_EQ(AddAuthority(Authority().Der()), EFI_SUCCESS);
  ASSERT_EQ(SetHost("boot.example"), EFI_SUCCESS);
  TlsPeer peer(Server());
  ASSERT_EQ(Handshake(peer), EFI_SUCCESS);
  EXPECT_EQ(session_.State(), EfiTlsSessionDataTransferring);
  EXPECT_TRUE(peer.HandshakeDone());
  EXPECT_EQ(peer.ServerName(), "boot.example");
  EXPECT_EQ(peer.Version(), TLS1_3_VERSION);
  const auto version = Get<EFI_TLS_VERSION>(EfiTlsVersion);
  // Major 3 and minor 4 combine to 0x0304, the number TLS 1.3 has on the wire.
  EXPECT_EQ(version.Major << 8 | version.Minor, 0x0304);
  const auto cipher = Get<EFI_TLS_CIPHER>(EfiTlsCipherList);
  EXPECT_EQ(cipher.Data1 << 8 | cipher.Data2, peer.Cipher());

  const std::string request = "GET /boot.efi HTTP/1.1\r\nHost: boot.example\r\n\r\n";
  EXPECT_EQ(peer.Receive(Process(Blob(request.begin(), request.end()), EfiTlsEncrypt)), request);
  // The tickets that TLS 1.3 sends after the handshake arrive with the first answer.
  const std::string body(40000, 'x');
  // Records are decrypted by their position in the stream, so the tickets must go in ahead of the
  // body. Left out, they would put every later record out of step.
  Blob records = from_server_;
  // A record carries at most 16384 bytes of data, so the 40000 arrive as three, which Process must
  // join into one fragment.
  const Blob more = peer.Send(body);
  records.insert(records.end(), more.begin(), more.end());
  // The tickets add nothing to the plain text, so it equals the body exactly.
  const Blob plain = Process(records, EfiTlsDecrypt);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), body);

  // Closing: the caller asks for the alert, and the server reads the end.
  constexpr EFI_TLS_SESSION_STATE kClosing = EfiTlsSessionClosing;
  ASSERT_EQ(
      Tls()->SetSessionData(Tls(), EfiTlsSessionState, const_cast<EFI_TLS_SESSION_STATE*>(&kClosing), sizeof(kClosing)),
      EFI_SUCCESS);
  Blob alert;
  // The alert comes out of BuildResponsePacket like any other flight, and sending it is left to
  // the caller.
  ASSERT_EQ(Build({}, alert), EFI_SUCCESS);
  EXPECT_FALSE(alert.empty());
}

TEST_F(TlsSessionTest, AnAddressIsCheckedAgainstTheCertificatesAddresses) {
  ASSERT_EQ(AddAuthority(Authority().Der()), EFI_SUCCESS);
  // The host is given as text in either case. This one matches the IP entry of the server's
  // certificate, not a DNS name.
  ASSERT_EQ(SetHost("192.0.2.1"), EFI_SUCCESS);
  TlsPeer peer(Server());
  EXPECT_EQ(Handshake(peer), EFI_SUCCESS);
  EXPECT_EQ(peer.ServerName(), "");  // No address goes as a server name.
}

// One way for verification to fail: the certificate the server shows and the host the client
// insists on.
struct Refusal {
  const char* name;
  const KeyAndCertificate* server;
  const char* host;
};

TEST_F(TlsSessionTest, RefusedChainsNamesAndDatesEndTheHandshakeBeforeTheServerFinishes) {
  // Valid from two hours ago until one minute ago. The next certificate starts an hour from now,
  // so both miss the present while being signed by the right authority.
  static const KeyAndCertificate expired = MakeCertificate(
      {.common_name = "boot.example", .alternative_names = "DNS:boot.example", .valid_from = -7200, .valid_until = -60},
      &Authority());
  static const KeyAndCertificate early = MakeCertificate(
      {.common_name = "boot.example", .alternative_names = "DNS:boot.example", .valid_from = 3600}, &Authority());
  // No issuer is passed, so the certificate signs itself. Name and dates are good, which leaves
  // the chain as the reason for refusal.
  static const KeyAndCertificate self_signed =
      MakeCertificate({.common_name = "boot.example", .alternative_names = "DNS:boot.example"});
  static const KeyAndCertificate other_authority = MakeCertificate({.common_name = "Other CA", .authority = true});
  // Agrees with the accepted server in name and dates, but its issuer is not among the session's
  // authorities.
  static const KeyAndCertificate other_chain =
      MakeCertificate({.common_name = "boot.example", .alternative_names = "DNS:boot.example"}, &other_authority);
  const Refusal refusals[] = {
      {"another host name", &Server(), "other.example"},
      {"a name where the certificate has an address", &Server(), "192.0.2.2"},
      {"a wildcard beyond its label", &Server(), "a.boot.example"},
      {"expired", &expired, "boot.example"},
      {"not yet valid", &early, "boot.example"},
      {"self-signed", &self_signed, "boot.example"},
      {"another authority", &other_chain, "boot.example"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    // A refused session stays in its error state, so every case needs its own instead of the
    // fixture's.
    TlsSession session;
    ASSERT_TRUE(session.Start());
    auto* configuration = session.Interface<EFI_TLS_CONFIGURATION_PROTOCOL>();
    Blob authority = Authority().Der();
    ASSERT_EQ(
        configuration->SetData(configuration, EfiTlsConfigDataTypeCACertificate, authority.data(), authority.size()),
        EFI_SUCCESS);
    auto* tls = session.Interface<EFI_TLS_PROTOCOL>();
    EFI_TLS_VERIFY_HOST host{.Flags = EFI_TLS_VERIFY_FLAG_NONE, .HostName = const_cast<char*>(refusal.host)};
    ASSERT_EQ(tls->SetSessionData(tls, EfiTlsVerifyHost, &host, sizeof(host)), EFI_SUCCESS);
    TlsPeer peer(*refusal.server);
    uint8_t flight[16384];
    size_t size = sizeof(flight);
    ASSERT_EQ(tls->BuildResponsePacket(tls, nullptr, 0, flight, &size), EFI_SUCCESS);
    Blob answer = peer.Exchange(Blob(flight, flight + size));
    // The first call replaced size with the length it wrote, so the full room has to be stated
    // again.
    size = sizeof(flight);
    // The server's first flight already holds its certificate, so the refusal comes here, before
    // the client has sent its final message.
    EXPECT_EQ(tls->BuildResponsePacket(tls, answer.data(), answer.size(), flight, &size), EFI_ABORTED);
    EXPECT_EQ(session.State(), EfiTlsSessionError);
    // Hands the server what the refused session produced. It must not complete the handshake on
    // the server's side.
    peer.Exchange(Blob(flight, flight + size));
    EXPECT_FALSE(peer.HandshakeDone());
    EFI_TLS_FRAGMENT_DATA fragment{1, flight};
    EFI_TLS_FRAGMENT_DATA* table = &fragment;
    uint32_t count = 1;
    // A refused session must not encrypt even one byte.
    EXPECT_EQ(tls->ProcessPacket(tls, &table, &count, EfiTlsEncrypt), EFI_ABORTED);
  }
}

TEST_F(TlsSessionTest, WithoutAnAuthorityNoHandshakeStarts) {
  ASSERT_EQ(SetHost("boot.example"), EFI_SUCCESS);
  uint8_t flight[1024];
  size_t size = sizeof(flight);
  EXPECT_EQ(Tls()->BuildResponsePacket(Tls(), nullptr, 0, flight, &size), EFI_ACCESS_DENIED);
  // The denied start leaves the session as it was, not in the error state, so an authority could
  // still be added.
  EXPECT_EQ(session_.State(), EfiTlsSessionNotStarted);
  // Nothing that does not decode counts as one.
  EXPECT_EQ(AddAuthority({0x30, 0x03, 0x02, 0x01, 0x01}), EFI_INVALID_PARAMETER);
  // A good certificate with one byte after it is refused as a whole, and the denial below shows
  // that nothing of it was kept.
  Blob trailing = Authority().Der();
  trailing.push_back(0);
  EXPECT_EQ(AddAuthority(trailing), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Tls()->BuildResponsePacket(Tls(), nullptr, 0, flight, &size), EFI_ACCESS_DENIED);
}

TEST_F(TlsSessionTest, PemMayHoldSeveralCertificatesAndAnyOfThemMayBeTheAuthority) {
  static const KeyAndCertificate unrelated = MakeCertificate({.common_name = "Unrelated CA", .authority = true});
  // The authority that signed the server stands second, so reading just the first PEM block would
  // fail the handshake.
  const std::string pem = unrelated.Pem() + Authority().Pem();
  ASSERT_EQ(AddAuthority(Blob(pem.begin(), pem.end())), EFI_SUCCESS);
  ASSERT_EQ(SetHost("boot.example"), EFI_SUCCESS);
  TlsPeer peer(Server());
  EXPECT_EQ(Handshake(peer), EFI_SUCCESS);
  EXPECT_TRUE(peer.HandshakeDone());
}

TEST_F(TlsSessionTest, ACipherListOfOneTls12SuiteIsAllThatIsOffered) {
  ASSERT_EQ(AddAuthority(Authority().Der()), EFI_SUCCESS);
  ASSERT_EQ(SetHost("boot.example"), EFI_SUCCESS);
  // With no TLS 1.3 suite in the list, the session must settle on TLS 1.2 although both sides
  // could do more. The unknown code does not spoil the list.
  ASSERT_EQ(SetCiphers({0xC0, 0x2B, 0x99, 0x99}), EFI_SUCCESS);  // ECDHE-ECDSA-AES128-GCM-SHA256 and an unknown one
  TlsPeer peer(Server());
  ASSERT_EQ(Handshake(peer), EFI_SUCCESS);
  EXPECT_EQ(peer.Version(), TLS1_2_VERSION);
  EXPECT_EQ(peer.Cipher(), 0xC02B);
  // TLS 1.2 sends its ticket inside the handshake, so unlike the TLS 1.3 test no earlier records
  // have to be put in front.
  const Blob text = Process(peer.Send("hello"), EfiTlsDecrypt);
  EXPECT_EQ(std::string(text.begin(), text.end()), "hello");
}

TEST_F(TlsSessionTest, AServerWithoutAnOfferedSuiteIsRefused) {
  ASSERT_EQ(AddAuthority(Authority().Der()), EFI_SUCCESS);
  ASSERT_EQ(SetCiphers({0xC0, 0x2C}), EFI_SUCCESS);
  // The server knows a single suite, which the client does not offer. It answers with an alert
  // instead of a certificate, so no host needs to be set.
  TlsPeer peer(Server(),
               {.lowest = TLS1_2_VERSION, .highest = TLS1_2_VERSION, .tls12_ciphers = "ECDHE-ECDSA-CHACHA20-POLY1305"});
  EXPECT_EQ(Handshake(peer), EFI_ABORTED);
  EXPECT_FALSE(peer.HandshakeDone());
}

TEST_F(TlsSessionTest, SettingsThatWouldWeakenOrCannotBeHadAreRefused) {
  struct Case {
    EFI_TLS_SESSION_DATA_TYPE type;
    Blob data;
    EFI_STATUS expected;
  };
  // Data is given as raw bytes, low byte first, so {1, 0, 0, 0} is the number 1. The cases run in
  // order on one session, and the accepted values stay in force for the handshake at the end.
  const Case cases[] = {
      {EfiTlsVerifyMethod, {0, 0, 0, 0}, EFI_UNSUPPORTED},
      {EfiTlsVerifyMethod, {1, 0, 0, 0}, EFI_SUCCESS},
      {EfiTlsConnectionEnd, {1, 0, 0, 0}, EFI_UNSUPPORTED},
      {EfiTlsConnectionEnd, {0, 0, 0, 0}, EFI_SUCCESS},
      {EfiTlsVersion, {3, 1}, EFI_UNSUPPORTED},
      {EfiTlsVersion, {3, 3}, EFI_SUCCESS},
      {EfiTlsCipherList, {0xC0, 0x2F, 0x13}, EFI_INVALID_PARAMETER},
      {EfiTlsCipherList, {0x00, 0x2F, 0x00, 0x0A}, EFI_UNSUPPORTED},
      {EfiTlsCompressionMethod, {1}, EFI_UNSUPPORTED},
      {EfiTlsKeyMaterial, Blob(48), EFI_ACCESS_DENIED},
      {EfiTlsClientRandom, Blob(32), EFI_ACCESS_DENIED},
      {EfiTlsSessionState, {9, 0, 0, 0}, EFI_INVALID_PARAMETER},
      // Not a way round the handshake, nor a close of what never started.
      {EfiTlsSessionState, {EfiTlsSessionDataTransferring, 0, 0, 0}, EFI_INVALID_PARAMETER},
      {EfiTlsSessionState, {EfiTlsSessionClosing, 0, 0, 0}, EFI_INVALID_PARAMETER},
      {EfiTlsSessionID, Blob(34), EFI_UNSUPPORTED},
  };
  for (const Case& each : cases) {
    Blob data = each.data;
    EXPECT_EQ(Tls()->SetSessionData(Tls(), each.type, data.data(), data.size()), each.expected) << each.type;
  }
  Blob none;
  EXPECT_EQ(Tls()->SetSessionData(Tls(), EfiTlsVersion, nullptr, 2), EFI_INVALID_PARAMETER);
  // The pointer just has to be non-null with a size of 1, so that the kind of data is the reason
  // for the refusal.
  EXPECT_EQ(Configuration()->SetData(Configuration(), EfiTlsConfigDataTypeHostPrivateKey, &none, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(Configuration()->SetData(Configuration(), EfiTlsConfigDataTypeCertRevocationList, &none, 1),
            EFI_UNSUPPORTED);
  uint8_t secret[48];
  size_t size = sizeof(secret);
  // The buffer is given room, so the refusal is about the key material itself, not the size.
  EXPECT_EQ(Tls()->GetSessionData(Tls(), EfiTlsKeyMaterial, secret, &size), EFI_ACCESS_DENIED);

  // Once the handshake is under way its settings stay.
  ASSERT_EQ(AddAuthority(Authority().Der()), EFI_SUCCESS);
  Blob flight;
  // Building the first flight is what starts the handshake. From then on a new host or authority
  // gets EFI_NOT_READY.
  ASSERT_EQ(Build({}, flight), EFI_SUCCESS);
  EXPECT_EQ(SetHost("other.example"), EFI_NOT_READY);
  EXPECT_EQ(AddAuthority(Authority().Der()), EFI_NOT_READY);
}

TEST_F(TlsSessionTest, ARecordTooBigForTheBufferWaitsForTheNextCall) {
  ASSERT_EQ(AddAuthority(Authority().Der()), EFI_SUCCESS);
  uint8_t small[8];
  size_t size = sizeof(small);
  // Eight bytes cannot hold the hello, so nothing is delivered and size comes back as the room
  // needed.
  ASSERT_EQ(Tls()->BuildResponsePacket(Tls(), nullptr, 0, small, &size), EFI_BUFFER_TOO_SMALL);
  ASSERT_GT(size, sizeof(small));
  Blob hello(size);
  // The waiting hello fits exactly the size reported before.
  ASSERT_EQ(Tls()->BuildResponsePacket(Tls(), nullptr, 0, hello.data(), &size), EFI_SUCCESS);
  EXPECT_EQ(size, hello.size());
  EXPECT_EQ(hello[0], 0x16);  // a handshake record
  size = sizeof(small);
  // Once the hello is collected nothing is waiting, which is a success with zero bytes, not an
  // error.
  EXPECT_EQ(Tls()->BuildResponsePacket(Tls(), nullptr, 0, small, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 0u);
  size = 0;
  // A request pointer with a length of zero is refused; having no request is said with a null
  // pointer and zero.
  EXPECT_EQ(Tls()->BuildResponsePacket(Tls(), small, 0, small, &size), EFI_INVALID_PARAMETER);
}

TEST_F(TlsSessionTest, GarbageFromThePeerIsAnErrorAndNeverData) {
  ASSERT_EQ(AddAuthority(Authority().Der()), EFI_SUCCESS);
  Blob flight;
  ASSERT_EQ(Build({}, flight), EFI_SUCCESS);
  // The record header is well formed, a handshake record with a length of 4, but the four bytes of
  // 0xFF are no handshake message. The failure thus lies in the content, not in a record cut
  // short.
  const Blob junk = {0x16, 0x03, 0x03, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Build(junk, flight), EFI_ABORTED);
  EXPECT_EQ(session_.State(), EfiTlsSessionError);
  // The error is final: the same input gets the same status again instead of a new start.
  EXPECT_EQ(Build(junk, flight), EFI_ABORTED);
}

}  // namespace
}  // namespace lumvo::tests
