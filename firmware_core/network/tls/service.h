// The TLS service: one service binding on the driver's own handle, since a session needs no controller, whose
// children are sessions. OpenSSL's generator is seeded from the random number protocol before the first session, and
// more of its bytes are mixed in for each new one.
#pragma once

#include "base/containers/list.h"
#include "firmware_core/network/tls/session.h"
#include "uefi/protocol/rng.h"

namespace lumvo::firmware_core::network::tls {

class TlsService : public Implements<TlsService, EFI_SERVICE_BINDING_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "TLSB"_signature;

  explicit TlsService(EFI_RNG_PROTOCOL& random);
  ~TlsService();

  Result<void> CreateChild(EFI_HANDLE& handle);
  Result<void> DestroyChild(EFI_HANDLE handle);

 private:
  Result<void> Seed();

  EFI_RNG_PROTOCOL& random_;
  List<TlsSession> sessions_;
};

// Installs the service binding on the image's handle; without the random number protocol there is none, since no
// session could have keys that a peer cannot guess.
Result<void> InstallTlsService(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::tls
