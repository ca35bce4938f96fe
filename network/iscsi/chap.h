// CHAP as the iSCSI login uses it: the two digests in order of preference, the response, the hexadecimal values on
// the wire, and the random identifier and challenge that the initiator sends for mutual authentication.
#pragma once

#include <array>
#include <string_view>

#include "base/crypto/crypto.h"

namespace lumvo::network::iscsi {

struct ChapAlgorithm {
  uint32_t number;  // As CHAP_A names it.
  size_t digest_size;
  size_t (*state_size)();
  Result<void> (*start)(MutableBytes state);
  Result<void> (*feed)(MutableBytes state, Bytes data);
  Result<void> (*finish)(MutableBytes state, MutableBytes digest);
};

inline constexpr std::array<ChapAlgorithm, 2> kChapHashTable{{
    {7, crypto::kSha256DigestSize, crypto::Sha256StateSize, crypto::StartSha256, crypto::FeedSha256,
     crypto::FinishSha256},
    {5, crypto::kMd5DigestSize, crypto::Md5StateSize, crypto::StartMd5, crypto::FeedMd5, crypto::FinishMd5},
}};

// The rows' numbers in order, as the initiator offers them.
inline constexpr std::string_view kChapAlgorithmOffer = "7,5";

inline constexpr size_t kChapLargestDigest = crypto::kSha256DigestSize;
inline constexpr size_t kChapChallengeLimit = 1024;
inline constexpr size_t kChapShortestSecret = 12;

// The row of an algorithm number, or null.
const ChapAlgorithm* FindChapAlgorithm(uint64_t number);

// H(identifier || secret || challenge) into the first digest-size bytes of the output. EFI_PROTOCOL_ERROR for a secret
// under 12 characters or a digest that fails.
Result<void> ComputeChapResponse(uint8_t identifier, std::string_view secret, Bytes challenge,
                                 const ChapAlgorithm& algorithm, MutableBytes response);

// "0x" and two upper-case digits a byte, with a terminator behind. EFI_BUFFER_TOO_SMALL when the text has less room
// than 2 x size + 3; EFI_INVALID_PARAMETER for no bytes.
Result<std::string_view> FormatHexValueText(Bytes bytes, std::span<char> text);

// The bytes of a hexadecimal value, with or without its "0x": EFI_INVALID_PARAMETER for an empty or odd text or a
// character that is no digit, EFI_BUFFER_TOO_SMALL for more bytes than the room. Gives the count.
Result<size_t> ParseHexValueText(std::string_view text, MutableBytes bytes);

// Bytes from the random number protocol; where there is none, or it fails, the SHA-256 of the jitter of the
// time-stamp counter against the monotonic count, which no peer can watch.
void FillRandomBytes(MutableBytes bytes);

}  // namespace lumvo::network::iscsi
