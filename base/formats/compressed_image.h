// Reads the standard's compressed form: two sizes, then a bit stream of blocks, each with its own Huffman codes for
// literal bytes, match lengths and match distances over a window of 8 KiB.
#pragma once

#include "base/memory/bytes.h"

namespace lumvo::inline base {

// What the encoder and the decoder agree on.
namespace compressed_form {

inline constexpr unsigned kWindowBits = 13;
inline constexpr unsigned kLongestMatch = 256;
inline constexpr unsigned kShortestMatch = 3;
inline constexpr unsigned kLiteralSymbols = 256;
inline constexpr unsigned kCharLenSymbols = kLiteralSymbols + kLongestMatch - kShortestMatch + 1;
inline constexpr unsigned kPositionSymbols = kWindowBits + 1;  // The bit length of a match's distance less one.
inline constexpr unsigned kLongestCode = 16;
inline constexpr unsigned kExtraSymbols = kLongestCode + 3;  // What the Char&Len code lengths are written in.
inline constexpr unsigned kCharLenCountBits = 9;
inline constexpr unsigned kPositionCountBits = 4;
inline constexpr unsigned kExtraCountBits = 5;
inline constexpr unsigned kBlockSizeBits = 16;

// Code lengths of Extra and Position: 3 bits, and from 7 on a unary rest. After the third Extra length, 2 bits count
// the zero lengths that follow.
inline constexpr unsigned kShortLengthBits = 3;
inline constexpr unsigned kLongLength = 7;
inline constexpr unsigned kExtraSkipAfter = 3;
inline constexpr unsigned kExtraSkipBits = 2;

// The Extra symbols 0-2 are runs of zero Char&Len lengths: one, 3-18 and 20 or more; the others are a length plus 2.
inline constexpr unsigned kZeroRunSymbols = 3;
inline constexpr unsigned kShortRunBits = 4;
inline constexpr unsigned kShortRunBase = 3;
inline constexpr unsigned kLongRunBits = 9;
inline constexpr unsigned kLongRunBase = 20;
inline constexpr unsigned kLengthOffset = kZeroRunSymbols - 1;

}  // namespace compressed_form

struct CompressedImage {
  // What UnpackTo needs beside the output, at any alignment.
  static constexpr size_t kScratchSize = 12 * 1024;

  // A header that is short, or that claims more bytes than follow it, is EFI_INVALID_PARAMETER.
  static Result<CompressedImage> Parse(Bytes source);

  // Fills the first `size` bytes of the output. A stream that ends early or breaks its own rules, an output that is too
  // small or too little scratch is EFI_INVALID_PARAMETER; nothing is read or written outside the three views.
  Result<MutableBytes> UnpackTo(MutableBytes output, MutableBytes scratch) const;

  uint32_t size;  // Unpacked.
  Bytes stream;
};

}  // namespace lumvo::inline base
