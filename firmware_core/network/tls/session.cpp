// A session's protocols over OpenSSL. Each call feeds what the caller received into the session's incoming stream,
// lets OpenSSL work, and takes what it wrote from the outgoing stream; nothing waits, since memory never blocks.
#include "firmware_core/network/tls/session.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "base/memory/pool.h"
#include "firmware_core/network/tls/lists/lists.h"

namespace lumvo::firmware_core::network::tls {
namespace {

// Drives the client side of OpenSSL through two memory streams, for callers that reach it by the
// protocol tables below. A caller first configures through SetSessionData and SetData, then calls
// BuildResponsePacket without a request, which starts the handshake; the peer's answers come in
// through the same method until state_ turns to data transfer, and from then on ProcessPacket
// encrypts and decrypts. What OpenSSL writes is gathered in pending_ by Drain and leaves through
// HandOut or Encrypt. state_ decides which calls are accepted: settings before the handshake,
// fragments after it.
constexpr EFI_TLS_PROTOCOL kTls{
    .SetSessionData = Method<&TlsSession::SetSessionData>,
    .GetSessionData = Method<&TlsSession::GetSessionData>,
    .BuildResponsePacket = Method<&TlsSession::BuildResponsePacket>,
    .ProcessPacket = Method<&TlsSession::ProcessPacket>,
};

constexpr EFI_TLS_CONFIGURATION_PROTOCOL kConfiguration{
    .SetData = Method<&TlsSession::SetData>,
    .GetData = Method<&TlsSession::GetData>,
};

// Major and minor version in one number, the form in which SSL_version reports too: major 3 and
// minor 3 are 0x0303.
constexpr uint16_t kTls12 = 0x0303;
constexpr uint16_t kTls13 = 0x0304;
// Both curves that the driver's OpenSSL has, in the order offered.
constexpr const char* kGroups = "X25519:P-256";
// A host name of DNS can be no longer.
constexpr size_t kLongestHost = 253;
// What one read of OpenSSL's takes: a record's plain text at most.
constexpr size_t kPlainChunk = 16 * 1024;

// How the caller's host flags read in OpenSSL's terms.
constexpr struct {
  // Configure walks these rows and joins the matching OpenSSL bits; a caller's flag without a row
  // here is left out.
  EFI_TLS_VERIFY_HOST_FLAG flag;
  unsigned int openssl;
} kHostFlags[] = {
    {EFI_TLS_VERIFY_FLAG_ALWAYS_CHECK_SUBJECT, X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT},
    {EFI_TLS_VERIFY_FLAG_NO_WILDCARDS, X509_CHECK_FLAG_NO_WILDCARDS},
    {EFI_TLS_VERIFY_FLAG_NO_PARTIAL_WILDCARDS, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS},
    {EFI_TLS_VERIFY_FLAG_MULTI_LABEL_WILDCARDS, X509_CHECK_FLAG_MULTI_LABEL_WILDCARDS},
    {EFI_TLS_VERIFY_FLAG_SINGLE_LABEL_SUBDOMAINS, X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS},
    {EFI_TLS_VERIFY_FLAG_NEVER_CHECK_SUBJECT, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT},
};

// OpenSSL's names of the suites, joined by colons; null when there are none of that kind.
Result<Vector<char>> SuiteNames(std::span<const CipherSuite* const> suites, bool tls13) {
  // Two matching suites A and B become "A:B" with a closing zero, so that data() can go to OpenSSL
  // as a C string. Without a match not even the zero is added, and Configure takes empty() to mean
  // no suite for that version.
  Vector<char> names;
  for (const CipherSuite* suite : suites) {
    if (suite->tls13 != tls13) continue;
    if (!names.empty()) TRY(names.Append(':'));
    TRY(names.AppendAll(std::span(suite->name, __builtin_strlen(suite->name))));
  }
  if (!names.empty()) TRY(names.Append('\0'));
  return names;
}

// A reply the size of one value, as GetSessionData and GetData give them.
Result<void> Answer(Bytes value, void* data, size_t& size) {
  // The size is checked before the pointer, so a caller may pass null with size 0 to learn how
  // much to allocate: for a value of two bytes, size becomes 2 with EFI_BUFFER_TOO_SMALL. Neither
  // failure copies a byte.
  if (size < value.size()) {
    size = value.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (data == nullptr) return EFI_INVALID_PARAMETER;
  std::ranges::copy(value, static_cast<uint8_t*>(data));
  size = value.size();
  return {};
}

}  // namespace

TlsSession::TlsSession() : Implements(kTls, kConfiguration) {}

TlsSession::~TlsSession() {
  // SSL_free also frees both streams, which SSL_set_bio gave to it, so they are not freed here.
  // Both calls accept null, as when Start failed early or did not run.
  SSL_free(ssl_);
  SSL_CTX_free(context_);
  ERR_clear_error();
}

// Must succeed before the calls that reach OpenSSL, since those use ssl_ and context_ without a
// check. After a failure the session keeps what was made so far, and the destructor frees it.
Result<void> TlsSession::Start() {
  context_ = SSL_CTX_new(TLS_client_method());
  if (context_ == nullptr) return EFI_OUT_OF_RESOURCES;
  // With SSL_VERIFY_PEER a client's handshake fails when the server's chain does not verify; null
  // in place of a callback lets OpenSSL's own verdict stand.
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_options(context_, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // The widest range that a session may use; Configure narrows it by the caller's version and
  // suites.
  if (SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(context_, TLS1_3_VERSION) != 1 ||
      SSL_CTX_set1_groups_list(context_, kGroups) != 1) {
    return EFI_DEVICE_ERROR;
  }
  ssl_ = SSL_new(context_);
  incoming_ = BIO_new(BIO_s_mem());
  outgoing_ = BIO_new(BIO_s_mem());
  if (ssl_ == nullptr || incoming_ == nullptr || outgoing_ == nullptr) {
    // Until SSL_set_bio runs, the streams belong to this method. The pointers are cleared so that
    // no member refers to a freed stream; BIO_free accepts null for one that was not made.
    BIO_free(incoming_);
    BIO_free(outgoing_);
    incoming_ = outgoing_ = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  // An empty stream asks for more rather than ending the connection.
  BIO_set_mem_eof_return(incoming_, -1);
  BIO_set_mem_eof_return(outgoing_, -1);
  // From here ssl_ owns both streams, and the members are plain pointers for BIO_write and Drain.
  SSL_set_bio(ssl_, incoming_, outgoing_);
  SSL_set_connect_state(ssl_);
  return {};
}

// The session state is handled before the check for a started handshake because it may change
// later. The settings after that check are frozen once the handshake begins, since Configure reads
// them a single time at its start.
Result<void> TlsSession::SetSessionData(EFI_TLS_SESSION_DATA_TYPE type, void* data, size_t size) {
  if (data == nullptr || size == 0) return EFI_INVALID_PARAMETER;
  const Bytes value = BytesAt(data, size);
  if (type == EfiTlsClientRandom || type == EfiTlsServerRandom || type == EfiTlsKeyMaterial) {
    return EFI_ACCESS_DENIED;
  }
  if (type == EfiTlsSessionState) {
    if (size != sizeof(EFI_TLS_SESSION_STATE)) return EFI_INVALID_PARAMETER;
    const auto state = Load<EFI_TLS_SESSION_STATE>(value);
    if (state >= EfiTlsSessionStateMaximum) return EFI_INVALID_PARAMETER;
    // A caller may only end a session: a state that the handshake gives is never set from outside.
    if (state == state_) return {};
    if (state != EfiTlsSessionClosing || state_ == EfiTlsSessionNotStarted || state_ == EfiTlsSessionError) {
      return EFI_INVALID_PARAMETER;
    }
    // Nothing is sent here. BuildResponsePacket sees the closing state and calls SSL_shutdown once
    // no earlier records wait.
    state_ = state;
    return {};
  }
  if (state_ != EfiTlsSessionNotStarted) return EFI_NOT_READY;
  switch (type) {
    case EfiTlsVersion: {
      if (size != sizeof(EFI_TLS_VERSION)) return EFI_INVALID_PARAMETER;
      const auto version = Load<EFI_TLS_VERSION>(value);
      // Major 3 and minor 4 give 0x0304. The number is a lower bound and not the sole version:
      // after 0x0303, TLS 1.3 can still be agreed.
      const uint16_t number = static_cast<uint16_t>(version.Major << 8 | version.Minor);
      if (number != kTls12 && number != kTls13) return EFI_UNSUPPORTED;
      lowest_version_ = number;
      return {};
    }
    case EfiTlsConnectionEnd: {
      if (size != sizeof(EFI_TLS_CONNECTION_END)) return EFI_INVALID_PARAMETER;
      const auto end = Load<EFI_TLS_CONNECTION_END>(value);
      // Accepted without a change, since Start already made the session a client. The server's end
      // is a valid value that is not offered, hence another status than for an unknown one.
      if (end == EfiTlsClient) return {};
      return end == EfiTlsServer ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
    }
    case EfiTlsCipherList: {
      const Vector<const CipherSuite*> suites = TRY(SuitesOf(value));
      // Built aside and moved in last, so that a list that does not parse, or a lack of memory,
      // leaves the earlier choice in place.
      Vector<uint16_t> codes;
      for (const CipherSuite* suite : suites) TRY(codes.Append(suite->code));
      suites_ = std::move(codes);
      return {};
    }
    case EfiTlsCompressionMethod:
      // Zero is the null method. A list such as 0, 1 is refused whole rather than cut down to its
      // first entry.
      return std::ranges::all_of(value, [](uint8_t method) { return method == 0; }) ? Result<void>() : EFI_UNSUPPORTED;
    case EfiTlsVerifyMethod: {
      if (size != sizeof(EFI_TLS_VERIFY)) return EFI_INVALID_PARAMETER;
      // The peer is always verified; a caller cannot switch that off.
      return (Load<EFI_TLS_VERIFY>(value) & EFI_TLS_VERIFY_PEER) != 0 ? Result<void>() : EFI_UNSUPPORTED;
    }
    case EfiTlsVerifyHost: {
      if (size != sizeof(EFI_TLS_VERIFY_HOST)) return EFI_INVALID_PARAMETER;
      const auto host = Load<EFI_TLS_VERIFY_HOST>(value);
      if (host.HostName == nullptr) return EFI_INVALID_PARAMETER;
      // Reads 254 characters at most: a name of 253 passes if a zero follows it, while a longer or
      // unterminated one stops at 254 and is refused.
      size_t length = 0;
      while (length <= kLongestHost && host.HostName[length] != '\0') ++length;
      if (length == 0 || length > kLongestHost) return EFI_INVALID_PARAMETER;
      // The terminator is copied too, since Configure passes host_ on as a C string: a name of 11
      // characters takes 12.
      Vector<char> name = TRY(Vector<char>::CopyOf(std::span<const char>(host.HostName, length + 1)));
      host_ = std::move(name);
      host_flags_ = host.Flags;
      return {};
    }
    default: return EFI_UNSUPPORTED;
  }
}

Result<void> TlsSession::GetSessionData(EFI_TLS_SESSION_DATA_TYPE type, void* data, size_t& size) {
  if (data == nullptr && size != 0) return EFI_INVALID_PARAMETER;
  const bool settled = state_ == EfiTlsSessionDataTransferring || state_ == EfiTlsSessionClosing;
  switch (type) {
    case EfiTlsVersion: {
      // Before the session is settled a caller reads back the lowest version configured,
      // afterwards the one negotiated; 0x0304 splits into major 3 and minor 4.
      const uint16_t number = settled ? static_cast<uint16_t>(SSL_version(ssl_)) : lowest_version_;
      const EFI_TLS_VERSION version{.Major = static_cast<uint8_t>(number >> 8), .Minor = static_cast<uint8_t>(number)};
      return Answer(BytesOf(version), data, size);
    }
    case EfiTlsConnectionEnd: {
      constexpr EFI_TLS_CONNECTION_END kEnd = EfiTlsClient;
      return Answer(BytesOf(kEnd), data, size);
    }
    case EfiTlsCipherList: {
      Buffer codes;
      if (settled) {
        const uint16_t code = SSL_CIPHER_get_protocol_id(SSL_get_current_cipher(ssl_));
        // Codes are given high byte first, as TLS carries them: 0x1301 lies in the reply as 13 01.
        TRY(codes.AppendAll(BytesOf(std::byteswap(code))));
      } else if (suites_.empty()) {
        // With no list set, Configure offers the known suites, so the reply names those.
        for (const CipherSuite& suite : KnownCipherSuites()) TRY(codes.AppendAll(BytesOf(std::byteswap(suite.code))));
      } else {
        for (const uint16_t code : suites_) TRY(codes.AppendAll(BytesOf(std::byteswap(code))));
      }
      return Answer(codes, data, size);
    }
    case EfiTlsCompressionMethod: {
      constexpr EFI_TLS_COMPRESSION kNone = 0;
      return Answer(BytesOf(kNone), data, size);
    }
    case EfiTlsVerifyMethod: {
      constexpr EFI_TLS_VERIFY kVerify = EFI_TLS_VERIFY_PEER;
      return Answer(BytesOf(kVerify), data, size);
    }
    case EfiTlsSessionState: return Answer(BytesOf(state_), data, size);
    case EfiTlsSessionID: {
      if (!settled) return EFI_NOT_READY;
      EFI_TLS_SESSION_ID id{};
      unsigned int length = 0;
      const unsigned char* bytes = SSL_SESSION_get_id(SSL_get_session(ssl_), &length);
      // Clipped to the room in id.Data, so that the copy cannot run past it; what is left of id
      // stays zero.
      id.Length = static_cast<uint16_t>(std::min<size_t>(length, kTlsSessionIdMaximum));
      std::copy_n(bytes, id.Length, id.Data);
      return Answer(BytesOf(id), data, size);
    }
    case EfiTlsClientRandom:
    case EfiTlsServerRandom: {
      if (state_ == EfiTlsSessionNotStarted) return EFI_NOT_READY;
      // Zeroed first, so that bytes which OpenSSL does not fill reach the caller as zeros and not
      // as old stack contents.
      EFI_TLS_RANDOM random{};
      auto* into = reinterpret_cast<unsigned char*>(&random);
      if (type == EfiTlsClientRandom) {
        SSL_get_client_random(ssl_, into, sizeof(random));
      } else {
        SSL_get_server_random(ssl_, into, sizeof(random));
      }
      return Answer(BytesOf(random), data, size);
    }
    // The secrets stay in the session.
    case EfiTlsKeyMaterial: return EFI_ACCESS_DENIED;
    default: return EFI_UNSUPPORTED;
  }
}

Result<void> TlsSession::SetData(EFI_TLS_CONFIG_DATA_TYPE type, void* data, size_t size) {
  if (data == nullptr || size == 0) return EFI_INVALID_PARAMETER;
  switch (type) {
    case EfiTlsConfigDataTypeCACertificate:
      // The handshake verifies against the store that TakeAuthorities fills, so authorities are
      // accepted before it starts and not during it.
      if (state_ != EfiTlsSessionNotStarted) return EFI_NOT_READY;
      return TakeAuthorities(BytesAt(data, size));
    case EfiTlsConfigDataTypeHostPublicCert:
    case EfiTlsConfigDataTypeHostPrivateKey:
    // These are types that the protocol defines, hence EFI_UNSUPPORTED and not the
    // EFI_INVALID_PARAMETER of an unknown one.
    case EfiTlsConfigDataTypeCertRevocationList: return EFI_UNSUPPORTED;
    default: return EFI_INVALID_PARAMETER;
  }
}

Result<void> TlsSession::GetData(EFI_TLS_CONFIG_DATA_TYPE type, void* data, size_t& size) {
  if (data == nullptr && size != 0) return EFI_INVALID_PARAMETER;
  switch (type) {
    case EfiTlsConfigDataTypeCACertificate: {
      if (authorities_.empty()) return EFI_NOT_FOUND;
      // Joined in the order given and byte for byte, with nothing between one buffer and the next.
      Buffer all;
      for (const Buffer& given : authorities_) TRY(all.AppendAll(given));
      return Answer(all, data, size);
    }
    case EfiTlsConfigDataTypeHostPublicCert:
    case EfiTlsConfigDataTypeHostPrivateKey:
    case EfiTlsConfigDataTypeCertRevocationList: return EFI_UNSUPPORTED;
    default: return EFI_INVALID_PARAMETER;
  }
}

// One certificate in DER, or any number in PEM; nothing is taken unless at least one decodes.
Result<void> TlsSession::TakeAuthorities(Bytes data) {
  // The store belongs to the context from which ssl_ was made, so certificates added after Start
  // still count in the handshake. No reference is taken, so none is released.
  X509_STORE* store = SSL_CTX_get_cert_store(context_);
  size_t decoded = 0;
  const unsigned char* cursor = data.data();
  if (X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(data.size()))) {
    // d2i_X509 moves cursor past what it decoded, so the comparison refuses a certificate with
    // bytes left over behind it. The store takes a reference of its own, hence the free whatever
    // the outcome.
    if (cursor == data.data() + data.size() && X509_STORE_add_cert(store, certificate) == 1) ++decoded;
    X509_free(certificate);
  } else if (BIO* text = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()))) {
    // The loop ends at the first block that cannot be read, which is also how the end of the text
    // shows. Certificates before a broken block stay in the store, and those after it are not
    // reached.
    while (X509* read = PEM_read_bio_X509(text, nullptr, nullptr, nullptr)) {
      if (X509_STORE_add_cert(store, read) == 1) ++decoded;
      X509_free(read);
    }
    BIO_free(text);
  }
  // A failed DER attempt and the end of a PEM text both leave errors in OpenSSL's queue, where a
  // later SSL_get_error would take them for its own.
  ERR_clear_error();
  if (decoded == 0) return EFI_INVALID_PARAMETER;
  TRY(authorities_.Append(TRY(Buffer::CopyOf(data))));
  authority_count_ += decoded;
  return {};
}

Result<void> TlsSession::Configure() {
  // Without an authority nothing could be verified: the handshake does not start.
  if (authority_count_ == 0) return EFI_ACCESS_DENIED;
  Vector<const CipherSuite*> suites;
  if (suites_.empty()) {
    for (const CipherSuite& suite : KnownCipherSuites()) TRY(suites.Append(&suite));
  } else {
    for (const uint16_t code : suites_) {
      // The result is used without a check for the end, so suites_ may hold no code that
      // KnownCipherSuites lacks; SetSessionData fills it from what SuitesOf returns.
      TRY(suites.Append(&*std::ranges::find(KnownCipherSuites(), code, &CipherSuite::code)));
    }
  }
  const Vector<char> tls12 = TRY(SuiteNames(suites, false));
  const Vector<char> tls13 = TRY(SuiteNames(suites, true));
  // The suites narrow the versions. TLS 1.3 suites alone make both bounds 1.3, and TLS 1.2 suites
  // alone make the upper one 1.2; if the caller also asked for at least 1.3, lowest exceeds
  // highest and nothing could be agreed.
  const int lowest = tls12.empty() || lowest_version_ == kTls13 ? TLS1_3_VERSION : TLS1_2_VERSION;
  const int highest = tls13.empty() ? TLS1_2_VERSION : TLS1_3_VERSION;
  if (lowest > highest) return EFI_UNSUPPORTED;
  // OpenSSL keeps the suites of TLS 1.3 in a list apart from the older ones, hence two calls. The
  // first is skipped when it has no names, since SSL_set_cipher_list fails if nothing matches.
  if (SSL_set_min_proto_version(ssl_, lowest) != 1 || SSL_set_max_proto_version(ssl_, highest) != 1 ||
      (!tls12.empty() && SSL_set_cipher_list(ssl_, tls12.data()) != 1) ||
      SSL_set_ciphersuites(ssl_, tls13.empty() ? "" : tls13.data()) != 1) {
    return EFI_DEVICE_ERROR;
  }
  if (!host_.empty()) {
    X509_VERIFY_PARAM* parameters = SSL_get0_param(ssl_);
    unsigned int flags = 0;
    for (const auto& [flag, openssl] : kHostFlags) {
      if ((host_flags_ & flag) != 0) flags |= openssl;
    }
    X509_VERIFY_PARAM_set_hostflags(parameters, flags);
    // An address is checked against the certificate's addresses; a name is sent as the server's name too.
    if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host_.data()) != 1) {
      // The length 0 tells OpenSSL to measure the string, so the terminator stored in host_ does
      // not count as part of the name.
      if (X509_VERIFY_PARAM_set1_host(parameters, host_.data(), 0) != 1 ||
          SSL_set_tlsext_host_name(ssl_, host_.data()) != 1) {
        return EFI_DEVICE_ERROR;
      }
    }
  }
  // Trying a host name as an address fails and queues an error, which must not be there when
  // Advance asks SSL_get_error.
  ERR_clear_error();
  return {};
}

Result<void> TlsSession::StartHandshake() {
  // A failure here leaves state_ at not started, so the caller can correct its settings and ask
  // again.
  TRY(Configure());
  state_ = EfiTlsSessionHandShaking;
  return Advance();
}

Result<void> TlsSession::Advance() {
  const int done = SSL_do_handshake(ssl_);
  // SSL_get_error looks into the error queue, so it must come before the queue is cleared.
  const int error = done == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, done);
  ERR_clear_error();
  // Drained before the outcome is judged, so that an alert written by a failed handshake is in
  // pending_ when BuildResponsePacket hands it out.
  TRY(Drain());
  if (done == 1) {
    state_ = EfiTlsSessionDataTransferring;
  } else if (error != SSL_ERROR_WANT_READ) {
    // A refused certificate or name, a suite or version that the peer does not share, a broken record.
    state_ = EfiTlsSessionError;
    return EFI_ABORTED;
  }
  // SSL_ERROR_WANT_READ ends here too, as a success with the state still at handshaking: the
  // peer's next bytes must come first.
  return {};
}

Result<void> TlsSession::Drain() {
  // New records go behind those still held, which keeps their order: with 100 bytes held and 50
  // waiting, the read goes to offset 100 and pending_ ends at 150.
  while (const size_t waiting = BIO_ctrl_pending(outgoing_)) {
    const size_t start = pending_.size();
    TRY(pending_.Resize(start + waiting));
    const int read = BIO_read(outgoing_, pending_.data() + start, static_cast<int>(waiting));
    pending_.Truncate(start + static_cast<size_t>(std::max(read, 0)));
    if (read <= 0) return EFI_DEVICE_ERROR;
  }
  return {};
}

Result<void> TlsSession::HandOut(uint8_t* buffer, size_t& buffer_size) {
  // A packet leaves whole or not at all: with 500 bytes pending and room for 400, buffer_size
  // becomes 500 and pending_ is kept for a second call.
  if (buffer_size < pending_.size()) {
    buffer_size = pending_.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::ranges::copy(pending_, buffer);
  buffer_size = pending_.size();
  pending_.Clear();
  return {};
}

// What does not fit stays until a call without a request takes it; a request is taken once in any case.
Result<void> TlsSession::BuildResponsePacket(uint8_t* request, size_t request_size, uint8_t* buffer,
                                             size_t& buffer_size) {
  if ((request == nullptr) != (request_size == 0) || (buffer == nullptr && buffer_size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (request == nullptr) {
    // Records that still wait go out before anything new is made. A call repeated after
    // EFI_BUFFER_TOO_SMALL thus gets the same bytes and does not start the handshake again.
    if (pending_.empty()) {
      if (state_ == EfiTlsSessionNotStarted) {
        if (const Result<void> started = StartHandshake(); !started) {
          // EFI_ABORTED comes from a handshake that ran and may have left an alert. The result of
          // HandOut is ignored because the caller must learn of the handshake's failure instead.
          if (started.Status() == EFI_ABORTED) Ignore(HandOut(buffer, buffer_size));
          return started;
        }
      } else if (state_ == EfiTlsSessionClosing) {
        SSL_shutdown(ssl_);
        ERR_clear_error();
        TRY(Drain());
      }
    }
    return HandOut(buffer, buffer_size);
  }
  // The client speaks first, so nothing from a peer can be due yet.
  if (state_ == EfiTlsSessionNotStarted) return EFI_NOT_READY;
  if (state_ == EfiTlsSessionError) return EFI_ABORTED;
  if (request_size > INT32_MAX || BIO_write(incoming_, request, static_cast<int>(request_size)) <= 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (state_ == EfiTlsSessionHandShaking) {
    if (const Result<void> advanced = Advance(); !advanced) {
      // The alert that says why goes out if the caller made room for it.
      Ignore(HandOut(buffer, buffer_size));
      return advanced;
    }
  } else {
    // Records after the handshake that are no application data: an alert, a ticket, a closure.
    TRY(Decrypt({}).Status());
    // Decrypt turns the state to closing when the peer closes, and the closure in return is
    // written at once. Plain text that Decrypt returned is dropped, so application data belongs in
    // ProcessPacket.
    if (state_ == EfiTlsSessionClosing) {
      SSL_shutdown(ssl_);
      ERR_clear_error();
      TRY(Drain());
    }
  }
  return HandOut(buffer, buffer_size);
}

Result<Buffer> TlsSession::Decrypt(Bytes records) {
  if (!records.empty()) {
    if (records.size() > INT32_MAX || BIO_write(incoming_, records.data(), static_cast<int>(records.size())) <= 0) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  Buffer plain;
  while (true) {
    const size_t start = plain.size();
    // Makes room for a whole record, then cuts back to what came: a read of 100 bytes grows plain
    // by 16384 and leaves it 100 longer than before.
    TRY(plain.Resize(start + kPlainChunk));
    const int read = SSL_read(ssl_, plain.data() + start, static_cast<int>(kPlainChunk));
    plain.Truncate(start + static_cast<size_t>(std::max(read, 0)));
    if (read > 0) continue;
    const int error = SSL_get_error(ssl_, read);
    ERR_clear_error();
    // The input is used up or ends inside a record; the incomplete part stays with the session,
    // and the bytes of a later call complete it.
    if (error == SSL_ERROR_WANT_READ) break;
    if (error == SSL_ERROR_ZERO_RETURN) {
      // The peer's closure is no failure: text read before it is still returned, and the new state
      // makes ProcessPacket refuse further calls.
      state_ = EfiTlsSessionClosing;
      break;
    }
    state_ = EfiTlsSessionError;
    return EFI_ABORTED;
  }
  // A key update or ticket answer goes out with the next response packet.
  TRY(Drain());
  return plain;
}

Result<Buffer> TlsSession::Encrypt(Bytes plain) {
  // SSL_write has no defined result for a length of 0, so empty input skips it.
  if (!plain.empty()) {
    if (plain.size() > INT32_MAX || SSL_write(ssl_, plain.data(), static_cast<int>(plain.size())) <= 0) {
      ERR_clear_error();
      state_ = EfiTlsSessionError;
      return EFI_ABORTED;
    }
  }
  TRY(Drain());
  // Takes what waited from earlier calls as well, such as the answer to a key update, in front of
  // the new records. The peer counts records, so they must be sent in the order made.
  return std::exchange(pending_, Buffer());
}

Result<void> TlsSession::ProcessPacket(EFI_TLS_FRAGMENT_DATA*& fragments, uint32_t& count, EFI_TLS_CRYPT_MODE mode) {
  if (fragments == nullptr || count == 0 || (mode != EfiTlsEncrypt && mode != EfiTlsDecrypt)) {
    return EFI_INVALID_PARAMETER;
  }
  if (state_ != EfiTlsSessionDataTransferring) return EFI_ABORTED;
  // The fragments are joined first, so a record may be split between them at whatever place.
  Buffer input;
  for (const EFI_TLS_FRAGMENT_DATA& fragment : std::span(fragments, count)) {
    if (fragment.FragmentLength == 0) continue;
    if (fragment.FragmentBuffer == nullptr) return EFI_INVALID_PARAMETER;
    TRY(input.AppendAll(BytesAt(fragment.FragmentBuffer, fragment.FragmentLength)));
  }
  const Buffer output = TRY(mode == EfiTlsEncrypt ? Encrypt(input) : Decrypt(input));
  if (output.size() > UINT32_MAX) return EFI_OUT_OF_RESOURCES;
  // The caller frees the table and its one buffer; an empty result still has a buffer to free.
  void* copy = PoolAlloc(std::max<size_t>(output.size(), 1));
  auto* table = static_cast<EFI_TLS_FRAGMENT_DATA*>(PoolAlloc(sizeof(EFI_TLS_FRAGMENT_DATA)));
  if (copy == nullptr || table == nullptr) {
    PoolRelease(copy);
    PoolRelease(table);
    return EFI_OUT_OF_RESOURCES;
  }
  std::ranges::copy(output, static_cast<uint8_t*>(copy));
  *table = {.FragmentLength = static_cast<uint32_t>(output.size()), .FragmentBuffer = copy};
  // Set last, so that after an error the caller still has its own table and count. The table
  // passed in is replaced here and not freed.
  fragments = table;
  count = 1;
  return {};
}

}  // namespace lumvo::firmware_core::network::tls
