// Chunked transfer coding (RFC 7230, section 4.1): sizes in hexadecimal, extensions and trailers skipped, every line
// ended by CR LF.
#include "network/http_boot/body_decoder.h"

#include <algorithm>

namespace lumvo::network::http_boot {
namespace {

// One more digit would not fit in 64 bits.
constexpr uint64_t kLargestSizeBeforeDigit = 0x0FFFFFFFFFFFFFFE;
constexpr uint8_t kReturn = '\r', kLineFeed = '\n';

bool IsHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
uint8_t HexValue(uint8_t c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); }

}  // namespace

Result<void> BodyDecoder::Feed(Bytes bytes, Store store) {
  if (state_ == State::kBroken) return EFI_ABORTED;
  if (state_ == State::kIdentity) {
    if (bytes.empty()) return {};
    parsed_ += bytes.size();
    return store(bytes);
  }
  size_t index = 0;
  while (index < bytes.size()) {
    if (state_ == State::kData) {
      const size_t run = static_cast<size_t>(std::min<uint64_t>(chunk_left_, bytes.size() - index));
      chunk_left_ -= run;
      parsed_ += run;
      if (chunk_left_ == 0) state_ = State::kDataReturn;
      if (const Result<void> stored = store(bytes.subspan(index, run)); !stored) {
        state_ = State::kBroken;
        return stored;
      }
      index += run;
      continue;
    }
    if (const Result<void> taken = Take(bytes[index++]); !taken) {
      state_ = State::kBroken;
      return taken;
    }
  }
  return {};
}

Result<void> BodyDecoder::Take(uint8_t c) {
  switch (state_) {
    case State::kSize:
      if (IsHexDigit(c)) {
        if (chunk_size_ > kLargestSizeBeforeDigit) return EFI_INVALID_PARAMETER;
        chunk_size_ = chunk_size_ << 4 | HexValue(c);
        size_has_digit_ = true;
        return {};
      }
      if (!size_has_digit_) return EFI_ABORTED;
      if (c == kReturn) {
        state_ = State::kSizeLineFeed;
        return {};
      }
      if (c != ';' && c != ' ' && c != '\t') return EFI_ABORTED;
      state_ = State::kSizeEnd;
      return {};
    case State::kSizeEnd:
      if (c == kReturn) state_ = State::kSizeLineFeed;
      if (c == kLineFeed) return EFI_ABORTED;
      return {};
    case State::kSizeLineFeed:
      if (c != kLineFeed) return EFI_ABORTED;
      chunk_left_ = chunk_size_;
      size_has_digit_ = false;
      state_ = chunk_size_ == 0 ? State::kTrailerStart : State::kData;
      chunk_size_ = 0;
      return {};
    case State::kDataReturn:
      if (c != kReturn) return EFI_ABORTED;
      state_ = State::kDataLineFeed;
      return {};
    case State::kDataLineFeed:
      if (c != kLineFeed) return EFI_ABORTED;
      state_ = State::kSize;
      return {};
    case State::kTrailerStart:
      state_ = c == kReturn ? State::kEndLineFeed : State::kTrailerLine;
      return c == kLineFeed ? EFI_ABORTED : Result<void>();
    case State::kTrailerLine:
      if (c == kReturn) state_ = State::kTrailerLineFeed;
      if (c == kLineFeed) return EFI_ABORTED;
      return {};
    case State::kTrailerLineFeed:
      if (c != kLineFeed) return EFI_ABORTED;
      state_ = State::kTrailerStart;
      return {};
    case State::kEndLineFeed:
      if (c != kLineFeed) return EFI_ABORTED;
      state_ = State::kDone;
      return {};
    case State::kDone:
    case State::kBroken:
    case State::kIdentity:
    case State::kData: return EFI_ABORTED;
  }
  return EFI_ABORTED;
}

}  // namespace lumvo::network::http_boot
