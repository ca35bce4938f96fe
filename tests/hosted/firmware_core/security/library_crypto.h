// The runtime crypto driver's members as the tests call them: over the OpenSSL wrapper directly, without the driver.
#pragma once

#include "firmware_core/security/crypto_image/operations.h"
#include "firmware_core/security/crypto_service.h"

namespace lumvo::tests {

inline const firmware_core::security::CryptoService& LibraryCrypto() {
  static const firmware_core::security::CryptoService service(firmware_core::security::crypto_image::Operations());
  return service;
}

}  // namespace lumvo::tests
