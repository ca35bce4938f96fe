// The certificates and signatures that make_fixtures made with the openssl tool: a root that issued the signer, a
// stranger, a certificate with an elliptic-curve key, one with a 1024-bit RSA key, and the signer's detached PKCS#7
// signature of a short text.
#pragma once

#include <cstdint>

namespace lumvo::tests::crypto_fixtures {

inline constexpr uint8_t kRoot[] = {
#embed "root.der"
};
inline constexpr uint8_t kSigner[] = {
#embed "signer.der"
};
// The signer's to-be-signed part, as openssl asn1parse cut it out.
inline constexpr uint8_t kSignerTbs[] = {
#embed "signer_tbs.der"
};
inline constexpr uint8_t kStranger[] = {
#embed "stranger.der"
};
inline constexpr uint8_t kElliptic[] = {
#embed "elliptic.der"
};
inline constexpr uint8_t kSmallKey[] = {
#embed "small_key.der"
};
inline constexpr uint8_t kContent[] = {
#embed "content.txt"
};
inline constexpr uint8_t kSignature[] = {
#embed "content.p7"
};

}  // namespace lumvo::tests::crypto_fixtures
