// What the HTTP client reads of a server's answer, apart from any connection: the response head, checked whole
// before anything of it is used, and where the message that follows it ends, by its length or its chunk framing.
// The body itself is passed on untouched, framing and all.
#pragma once

#include <optional>

#include "base/containers/vector.h"
#include "base/memory/bytes.h"
#include "base/result/result.h"
#include "base/text/text.h"

namespace lumvo::firmware_core::network::http {

// A head larger than this is refused: a server that never ends its head cannot make the client hold it all.
inline constexpr size_t kHeadLimit = 32 * 1024;
inline constexpr size_t kHeaderFieldLimit = 128;

struct HeaderField {
  AsciiText name;
  AsciiText value;  // Without the white space around it.
};

// The status line and the header fields, as views into the bytes of the head.
struct ResponseHead {
  uint8_t minor_version = 0;  // HTTP/1.minor
  uint16_t code = 0;
  Vector<HeaderField> fields;

  // Over the whole head, its closing empty line included. A head that breaks the grammar is EFI_PROTOCOL_ERROR.
  static Result<ResponseHead> Parse(Bytes head);

  // The first field of the name, compared without regard to case.
  const HeaderField* Find(AsciiText name) const;
};

// The size of the head at the front of what arrived so far, once its closing empty line has come; none while it may
// still come. Searching resumes at searched_up_to, which it moves on, so that a head that trickles in is not scanned
// again from its start. A head that outgrows kHeadLimit is EFI_PROTOCOL_ERROR.
Result<std::optional<size_t>> FindHeadEnd(Bytes received, size_t& searched_up_to);

enum class BodyKind : uint8_t {
  kNone,         // The message ends with its head.
  kLength,       // Content-Length bytes follow.
  kChunked,      // Chunk framing follows and ends the message.
  kUndelimited,  // Only the server's close would end it: the client takes no body and keeps no connection.
};

struct BodyFraming {
  BodyKind kind = BodyKind::kNone;
  uint64_t length = 0;
};

// How the body of a response to the method is delimited. Chunked coding is taken over any Content-Length; a length
// must be digits only, and repeats must agree, else EFI_PROTOCOL_ERROR.
Result<BodyFraming> DecideBodyFraming(const ResponseHead& head, bool head_request);

// Follows chunk framing through the bytes of a body as they arrive, and finds where the message ends.
class ChunkFraming {
 public:
  // How many of the bytes belong to the message: all of them, unless its end lies among them. Broken framing, a chunk
  // size beyond 64 bits, or a size line or trailer beyond its limit, is EFI_PROTOCOL_ERROR, and stays so.
  Result<size_t> Take(Bytes bytes);
  bool Finished() const { return state_ == State::kFinished; }

 private:
  enum class State : uint8_t {
    kSize,        // Hexadecimal digits of the chunk size.
    kExtension,   // After ';', up to the line's end.
    kSizeEnd,     // LF after the size line's CR.
    kData,        // The chunk's bytes.
    kDataCr,      // CR after the chunk's bytes.
    kDataLf,      // LF after that.
    kTrailer,     // A trailer field line, or the empty line that ends the message.
    kTrailerEnd,  // LF after a trailer line's CR.
    kFinished,
    kBroken,
  };
  static constexpr size_t kSizeLineLimit = 4096;

  Result<void> TakeByte(uint8_t byte);

  State state_ = State::kSize;
  uint64_t remaining_ = 0;  // Of the chunk size while it is read, then of the chunk's bytes.
  size_t line_length_ = 0;
  size_t trailer_length_ = 0;
  bool digits_ = false;
};

// Where the body that a head announced ends, as its bytes arrive.
class MessageEnd {
 public:
  MessageEnd() = default;
  explicit MessageEnd(BodyFraming framing)
      : kind_(framing.kind), remaining_(framing.kind == BodyKind::kLength ? framing.length : 0) {}

  // How many of the bytes belong to the message; see ChunkFraming::Take.
  Result<size_t> Take(Bytes bytes);
  bool Finished() const;
  // For a body of known length, how many bytes of it are still to come; otherwise none.
  std::optional<uint64_t> Remaining() const;

 private:
  BodyKind kind_ = BodyKind::kNone;
  uint64_t remaining_ = 0;
  ChunkFraming chunks_;
};

}  // namespace lumvo::firmware_core::network::http
