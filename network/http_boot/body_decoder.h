// The body of an HTTP response as it comes off the connection, chunk framing included: hands on the data runs and
// says when a chunked body has ended.
#pragma once

#include "base/containers/function_view.h"
#include "base/memory/bytes.h"
#include "base/result/result.h"

namespace lumvo::network::http_boot {

class BodyDecoder {
 public:
  using Store = FunctionView<Result<void>(Bytes)>;

  explicit BodyDecoder(bool chunked) : chunked_(chunked), state_(chunked ? State::kSize : State::kIdentity) {}

  // Hands each run of body data to the store, whose failure is returned. Broken chunk framing, and anything behind
  // the end of a chunked body, is EFI_ABORTED; a chunk size that overflows is EFI_INVALID_PARAMETER. After a failure
  // the decoder takes nothing more.
  Result<void> Feed(Bytes bytes, Store store);

  // A chunked body that ended with its last chunk and trailer. An identity body never ends here: only its length says
  // where it does.
  bool Complete() const { return state_ == State::kDone; }
  bool IsChunked() const { return chunked_; }
  // The data bytes handed on.
  uint64_t Parsed() const { return parsed_; }

 private:
  enum class State : uint8_t {
    kIdentity,
    kSize,     // hexadecimal digits
    kSizeEnd,  // blanks or an extension, up to the CR
    kSizeLineFeed,
    kData,
    kDataReturn,
    kDataLineFeed,
    kTrailerStart,  // a trailer line, or the CR of the empty line that ends the body
    kTrailerLine,
    kTrailerLineFeed,
    kEndLineFeed,
    kDone,
    kBroken,
  };

  Result<void> Take(uint8_t c);

  bool chunked_;
  State state_;
  bool size_has_digit_ = false;
  uint64_t chunk_size_ = 0;
  uint64_t chunk_left_ = 0;
  uint64_t parsed_ = 0;
};

}  // namespace lumvo::network::http_boot
