// Sessions made and destroyed through the service binding.
#include "firmware_core/network/tls/service.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "base/memory/pool.h"
#include "base/services/task_priority.h"

namespace lumvo::firmware_core::network::tls {
namespace {

// Enough for the strongest of the generator's security levels, with room to spare.
constexpr size_t kSeedSize = 48;

}  // namespace

TlsService::TlsService(EFI_RNG_PROTOCOL& random)
    : Implements({Method<&TlsService::CreateChild>, Method<&TlsService::DestroyChild>}), random_(random) {}

// Each session is unlinked before it is adopted and freed, so the list never holds a dead node.
TlsService::~TlsService() {
  while (TlsSession* session = sessions_.PopFront()) Box<TlsSession>::Adopt(session).Reset();
}

// Runs for every new session, and a failure means no session is made. The seed is wiped from the
// stack once the generator has it.
Result<void> TlsService::Seed() {
  uint8_t seed[kSeedSize];
  TRY(random_.GetRNG(&random_, nullptr, sizeof(seed), seed));
  RAND_seed(seed, sizeof(seed));
  OPENSSL_cleanse(seed, sizeof(seed));
  return RAND_status() == 1 ? Result<void>() : EFI_DEVICE_ERROR;
}

Result<void> TlsService::CreateChild(EFI_HANDLE& handle) {
  TRY(Seed());
  Box<TlsSession> session = TRY(MakeBox<TlsSession>());
  TRY(session->Start());
  // Until Release, the box owns the session, so a failed installation frees it. Afterwards the
  // list holds the only reference, and DestroyChild or the destructor adopts it back.
  session->protocols = TRY(InstalledProtocols::Install(
      handle, {session->Interface<EFI_TLS_PROTOCOL>(), session->Interface<EFI_TLS_CONFIGURATION_PROTOCOL>()}));
  handle = session->protocols.Handle();
  const RaisedTpl raised(TPL_CALLBACK);
  sessions_.PushBack(*session.Release());
  return {};
}

Result<void> TlsService::DestroyChild(EFI_HANDLE handle) {
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  TlsSession* session = sessions_.FindIf([&](const TlsSession& each) { return each.protocols.Handle() == handle; });
  if (session == nullptr) return EFI_UNSUPPORTED;
  // Uninstalling can make drivers that use the session call DestroyChild again for the same
  // handle; that inner call succeeds without freeing anything.
  if (session->destroying) return {};
  session->destroying = true;
  if (const Result<void> removed = session->protocols.Uninstall(); !removed) {
    // The session stays alive and listed, so clearing the mark lets a later call try again.
    session->destroying = false;
    return removed;
  }
  const RaisedTpl raised(TPL_CALLBACK);
  sessions_.Remove(*session);
  Box<TlsSession>::Adopt(session).Reset();
  return {};
}

Result<void> InstallTlsService(EFI_HANDLE image) {
  EFI_RNG_PROTOCOL* random = TRY(LocateProtocol<EFI_RNG_PROTOCOL>());
  Box<TlsService> service = TRY(MakeBox<TlsService>(*random));
  TRY(InstallForGood(image, {ProtocolInterface(EFI_TLS_PROTOCOL::kServiceBindingGuid, service->Interface())}));
  // The installed interface points into the service, so ownership is given up only after the
  // installation has succeeded.
  Ignore(service.Release());
  return {};
}

}  // namespace lumvo::firmware_core::network::tls
