// The TLS of an https connection: a session of the TLS driver's, configured with the authorities of
// "TlsCaCertificate", the host of the URL and the suites of "HttpTlsCipherList", whose records the child carries over
// its TCP connection. Every failure of the handshake or of a record is EFI_ACCESS_DENIED: nothing of an unverified
// connection reaches the caller.
#pragma once

#include "base/containers/vector.h"
#include "base/text/text.h"
#include "uefi/protocol/tls.h"

namespace lumvo::firmware_core::network::http {

// Whether a TLS driver offers its service.
bool TlsAvailable();

class TlsStage {
 public:
  TlsStage() = default;
  TlsStage(const TlsStage&) = delete;
  TlsStage& operator=(const TlsStage&) = delete;
  ~TlsStage() { Close(); }

  // A session for the host. EFI_UNSUPPORTED without a TLS driver; EFI_ACCESS_DENIED without an authority that
  // decodes, or with a cipher list that is malformed or names no suite that the driver has.
  Result<void> Open(AsciiText host);
  void Close();
  explicit operator bool() const { return tls_ != nullptr; }

  // The first flight; then, for what arrived of the server's, the answer, which may be empty.
  Result<Buffer> Start();
  Result<Buffer> TakeHandshake(Bytes arrived);
  bool Established() const;

  Result<Buffer> Encrypt(Bytes plain);
  // The plain text of what arrived, which may end inside a record: its rest comes with the next bytes.
  Result<Buffer> Decrypt(Bytes records);

 private:
  Result<void> Configure(AsciiText host);
  Result<Buffer> Respond(uint8_t* request, size_t size);
  Result<Buffer> Process(Bytes input, EFI_TLS_CRYPT_MODE mode);

  EFI_HANDLE service_ = nullptr;
  EFI_HANDLE child_ = nullptr;
  EFI_TLS_PROTOCOL* tls_ = nullptr;
  EFI_TLS_CONFIGURATION_PROTOCOL* configuration_ = nullptr;
};

}  // namespace lumvo::firmware_core::network::http
