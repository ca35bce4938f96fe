// The Authenticode digest of a PE image with one of the certificate-hash algorithms, for the checks of loaded
// images and for enrolling an image's hash as a key.
#pragma once

#include "base/crypto/crypto.h"
#include "base/formats/authenticode.h"

namespace lumvo::inline base::crypto {

// The digest goes into the first digest_size bytes; EFI_UNSUPPORTED for an algorithm that cannot hash,
// EFI_BUFFER_TOO_SMALL for a digest buffer that is too short.
Result<void> DigestPeImage(const CertHashAlgorithm& algorithm, const AuthenticodeImage& image, MutableBytes digest);

}  // namespace lumvo::inline base::crypto
