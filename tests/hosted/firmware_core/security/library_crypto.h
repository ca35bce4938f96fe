// The runtime crypto driver's members as the tests call them: over the OpenSSL wrapper directly, without the driver.
#pragma once

#include "base/crypto/service/crypto_service.h"
#include "base/image/image.h"
#include "firmware_core/security/crypto_image/operations.h"
#include "uefi/boot_services.h"

namespace lumvo::tests {

inline const crypto::CryptoService& LibraryCrypto() {
  static const crypto::CryptoService service(firmware_core::security::crypto_image::Operations());
  return service;
}

// The same as the protocol of a machine that the test runs in, in place of the driver: its OpenSSL then lives as long
// as the test program, where the driver's would be unloaded with each machine.
inline EFI_STATUS InstallLibraryCrypto() {
  EFI_HANDLE handle = nullptr;
  auto* protocol = const_cast<RuntimeCryptoProtocol*>(&firmware_core::security::crypto_image::Operations());
  return BootServices().InstallProtocolInterface(&handle, &RuntimeCryptoProtocol::kGuid, EFI_NATIVE_INTERFACE,
                                                 protocol);
}

}  // namespace lumvo::tests
