// The runtime crypto driver's members over the OpenSSL wrapper, as they are before the driver guards them. Hosted
// tests and fuzzers call these through Operations() in place of the driver.
#pragma once

#include "uefi/lumvo/runtime_crypto.h"

namespace lumvo::firmware_core::security::crypto_image {

size_t HashStateSize(RuntimeCryptoHash algorithm);
EFI_STATUS HashStart(RuntimeCryptoHash algorithm, void* state, size_t state_size);
EFI_STATUS HashFeed(RuntimeCryptoHash algorithm, void* state, size_t state_size, const void* data, size_t size);
EFI_STATUS HashFinish(RuntimeCryptoHash algorithm, void* state, size_t state_size, void* digest, size_t digest_size);
EFI_STATUS CheckCertificate(const void* der, size_t size);
EFI_STATUS HashCertificateTbs(RuntimeCryptoHash algorithm, const void* der, size_t size, void* digest,
                              size_t digest_size);
EFI_STATUS VerifyPkcs7(const void* signature, size_t signature_size, const RuntimeCryptoBytes* trusted,
                       size_t trusted_count, const void* content, size_t content_size);
EFI_STATUS GetSignedContent(const void* signature, size_t signature_size, void* content, size_t* content_size);
EFI_STATUS GetSignerChains(const void* signature, size_t signature_size, void* certificates, size_t* size);
EFI_STATUS GetCertificateFacts(const void* der, size_t size, RuntimeCryptoCertificateFacts* facts);

// All of them, unguarded.
const RuntimeCryptoProtocol& Operations();

}  // namespace lumvo::firmware_core::security::crypto_image
