// The Authenticode signature of a PE image as its certificate table carries it: a PKCS#7 SignedData whose content,
// SpcIndirectDataContent, names the image's digest. Read from outside bytes with definite DER lengths only; what is
// read here is checked against the image and the keys elsewhere.
#pragma once

#include <optional>

#include "base/containers/vector.h"
#include "base/memory/bytes.h"

namespace lumvo::firmware_core::security {

// The digests by which images are named in the key lists and in their signatures.
enum class ImageHash : uint8_t { kSha1, kSha224, kSha256, kSha384, kSha512 };
inline constexpr ImageHash kImageHashes[] = {ImageHash::kSha1, ImageHash::kSha224, ImageHash::kSha256,
                                             ImageHash::kSha384, ImageHash::kSha512};
size_t DigestSizeOf(ImageHash hash);

struct ImageSignature {
  Bytes signature;                // The whole DER SignedData, with its ContentInfo, as the certificate table holds it.
  Bytes signed_content;           // SpcIndirectDataContent without its outer header: the bytes that the signer signed.
  std::optional<ImageHash> hash;  // Of the digest that it names; none for an algorithm that is not one of ours.
  Bytes digest;                   // The image's digest, as the signer saw it.
  Vector<Bytes> certificates;     // Those that the SignedData carries, in its order.
};

// EFI_UNSUPPORTED for bytes that are no SignedData of indirect data, or that do not hold together.
Result<ImageSignature> ReadImageSignature(Bytes signature);

}  // namespace lumvo::firmware_core::security
