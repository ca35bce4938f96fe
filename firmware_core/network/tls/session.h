// One TLS session as a child of the TLS service: the handshake and the records of a client over OpenSSL, which
// reads and writes memory alone, so that the caller carries the bytes over a transport of its own. The peer is always
// verified: against the authorities that the caller configured, the host it named, and the clock; a session without
// an authority never finishes its handshake.
#pragma once

#include "base/containers/list.h"
#include "base/containers/vector.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "uefi/protocol/tls.h"

// OpenSSL's own types, named without its headers.
struct ssl_st;
struct ssl_ctx_st;
struct bio_st;
struct x509_store_st;

namespace lumvo::firmware_core::network::tls {

class TlsSession : public ListNode<>, public Implements<TlsSession, EFI_TLS_PROTOCOL, EFI_TLS_CONFIGURATION_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "TLSS"_signature;

  TlsSession();
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // OpenSSL's context and the session's own memory streams.
  Result<void> Start();

  Result<void> SetSessionData(EFI_TLS_SESSION_DATA_TYPE type, void* data, size_t size);
  Result<void> GetSessionData(EFI_TLS_SESSION_DATA_TYPE type, void* data, size_t& size);
  Result<void> BuildResponsePacket(uint8_t* request, size_t request_size, uint8_t* buffer, size_t& buffer_size);
  Result<void> ProcessPacket(EFI_TLS_FRAGMENT_DATA*& fragments, uint32_t& count, EFI_TLS_CRYPT_MODE mode);

  Result<void> SetData(EFI_TLS_CONFIG_DATA_TYPE type, void* data, size_t size);
  Result<void> GetData(EFI_TLS_CONFIG_DATA_TYPE type, void* data, size_t& size);

  EFI_TLS_SESSION_STATE State() const { return state_; }

  // The child's handle, with both protocols.
  InstalledProtocols protocols;
  bool destroying = false;

  // The plain text of records, or records of plain text, for callers inside this driver and its tests.
  Result<Buffer> Decrypt(Bytes records);
  Result<Buffer> Encrypt(Bytes plain);

 private:
  Result<void> Configure();
  Result<void> StartHandshake();
  Result<void> Advance();
  Result<void> TakeAuthorities(Bytes data);
  // What OpenSSL wrote, added to what is still to be handed out.
  Result<void> Drain();
  Result<void> HandOut(uint8_t* buffer, size_t& buffer_size);

  ssl_ctx_st* context_ = nullptr;
  ssl_st* ssl_ = nullptr;
  bio_st* incoming_ = nullptr;  // Owned by ssl_ once started.
  bio_st* outgoing_ = nullptr;
  EFI_TLS_SESSION_STATE state_ = EfiTlsSessionNotStarted;
  uint16_t lowest_version_ = 0x0303;
  Vector<uint16_t> suites_;  // Empty: all that we know.
  Vector<char> host_;
  EFI_TLS_VERIFY_HOST_FLAG host_flags_ = EFI_TLS_VERIFY_FLAG_NONE;
  Vector<Buffer> authorities_;  // As the caller gave them, for GetData.
  size_t authority_count_ = 0;  // Certificates decoded into the store.
  Buffer pending_;              // Records made and not yet handed out.
};

}  // namespace lumvo::firmware_core::network::tls
