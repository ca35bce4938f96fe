// The certificates, images and signatures that make_image_fixtures made with openssl and sbsign: a root, a signer
// that the root issued, and another key of its own; a small image, the same signed by the signer, and the signatures
// of the image by the signer and by the other key. The signer's signature carries the signer's certificate only.
#pragma once

#include <cstdint>

namespace lumvo::tests::image_fixtures {

inline constexpr uint8_t kRoot[] = {
#embed "image_root.der"
};
inline constexpr uint8_t kSigner[] = {
#embed "image_signer.der"
};
inline constexpr uint8_t kOther[] = {
#embed "image_other.der"
};
inline constexpr uint8_t kImage[] = {
#embed "image.efi"
};
inline constexpr uint8_t kSignedImage[] = {
#embed "image_signed.efi"
};
// The image with three bytes more, and the signer's signature of it.
inline constexpr uint8_t kOddImage[] = {
#embed "image_odd.efi"
};
inline constexpr uint8_t kOddBySigner[] = {
#embed "image_odd_by_signer.p7"
};
inline constexpr uint8_t kBySigner[] = {
#embed "image_by_signer.p7"
};
inline constexpr uint8_t kByOther[] = {
#embed "image_by_other.p7"
};

}  // namespace lumvo::tests::image_fixtures
