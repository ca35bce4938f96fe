// The response head's grammar and the two ways a body's end is known. Everything here is pure, so that hostile
// answers can be tried on it alone.
#include "firmware_core/network/http/message.h"

#include <algorithm>

#include "base/text/parse.h"

namespace lumvo::firmware_core::network::http {
namespace {

constexpr AsciiText kLineEnd = "\r\n";
constexpr AsciiText kHeadEnd = "\r\n\r\n";
constexpr AsciiText kVersionPrefix = "HTTP/1.";
constexpr uint16_t kLowestCode = 100, kHighestCode = 599;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters of a token, which field names and transfer codings are made of.
constexpr bool IsTokenCharacter(char c) {
  if (IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return AsciiText("!#$%&'*+-.^_`|~").find(c) != AsciiText::npos;
}

// Field values and reason phrases: visible characters, blanks, tabs and bytes above 0x7F, but no other control
// character. A NUL, CR or LF in one would change what a caller reads of it.
constexpr bool IsTextCharacter(char c) {
  const auto byte = static_cast<uint8_t>(c);
  return byte == '\t' || (byte >= ' ' && byte != 0x7F);
}

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

AsciiText TrimBlanks(AsciiText text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsNoCase(AsciiText first, AsciiText second) {
  return first.size() == second.size() && AsciiCompareNoCase(first, second) == 0;
}

// "HTTP/1.x SSS reason": only the first major version is spoken here.
Result<void> ParseStatusLine(AsciiText line, ResponseHead& head) {
  if (!line.starts_with(kVersionPrefix)) return EFI_PROTOCOL_ERROR;
  line.remove_prefix(kVersionPrefix.size());
  if (line.size() < 5 || !IsDigit(line[0]) || line[1] != ' ') return EFI_PROTOCOL_ERROR;
  head.minor_version = static_cast<uint8_t>(line[0] - '0');
  const AsciiText code = line.substr(2, 3);
  if (!std::ranges::all_of(code, IsDigit)) return EFI_PROTOCOL_ERROR;
  head.code = static_cast<uint16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
  if (head.code < kLowestCode || head.code > kHighestCode) return EFI_PROTOCOL_ERROR;
  const AsciiText rest = line.substr(5);
  // The reason may be empty, and some servers leave out the blank in front of it as well.
  if (!rest.empty() && rest.front() != ' ') return EFI_PROTOCOL_ERROR;
  if (!std::ranges::all_of(rest, IsTextCharacter)) return EFI_PROTOCOL_ERROR;
  return {};
}

// "name: value"; a line that begins with a blank would continue the one before, which is no longer allowed.
Result<HeaderField> ParseFieldLine(AsciiText line) {
  const size_t colon = line.find(':');
  if (colon == 0 || colon == AsciiText::npos) return EFI_PROTOCOL_ERROR;
  const AsciiText name = line.substr(0, colon);
  if (!std::ranges::all_of(name, IsTokenCharacter)) return EFI_PROTOCOL_ERROR;
  const AsciiText value = line.substr(colon + 1);
  if (!std::ranges::all_of(value, IsTextCharacter)) return EFI_PROTOCOL_ERROR;
  return HeaderField{.name = name, .value = TrimBlanks(value)};
}

// Digits only, at most 64 bits of them.
Result<uint64_t> ParseLength(AsciiText text) {
  if (text.empty()) return EFI_PROTOCOL_ERROR;
  uint64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return EFI_PROTOCOL_ERROR;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return EFI_PROTOCOL_ERROR;
    value = value * 10 + digit;
  }
  return value;
}

// Every Content-Length field, and every member of a list in one, must give the same length.
Result<std::optional<uint64_t>> ContentLength(const ResponseHead& head) {
  std::optional<uint64_t> length;
  for (const HeaderField& field : head.fields) {
    if (!EqualsNoCase(field.name, "Content-Length")) continue;
    AsciiText rest = field.value;
    do {
      const uint64_t each = TRY(ParseLength(TrimBlanks(TakeField(rest, ','))));
      if (length && *length != each) return EFI_PROTOCOL_ERROR;
      length = each;
    } while (!rest.empty());
  }
  return length;
}

// Whether chunked is the last of the transfer codings, over every Transfer-Encoding field; none when no field names
// any coding at all.
std::optional<bool> EndsChunked(const ResponseHead& head) {
  std::optional<bool> chunked;
  for (const HeaderField& field : head.fields) {
    if (!EqualsNoCase(field.name, "Transfer-Encoding")) continue;
    AsciiText rest = field.value;
    while (!rest.empty()) {
      const AsciiText coding = TrimBlanks(TakeField(rest, ','));
      // A coding's parameters follow a ';'.
      const AsciiText name = TrimBlanks(coding.substr(0, coding.find(';')));
      if (!name.empty() && !EqualsNoCase(name, "identity")) chunked = EqualsNoCase(name, "chunked");
    }
  }
  return chunked;
}

bool HasBody(uint16_t code, bool head_request) {
  constexpr uint16_t kNoContent = 204, kNotModified = 304;
  return !head_request && code >= 200 && code != kNoContent && code != kNotModified;
}

}  // namespace

Result<ResponseHead> ResponseHead::Parse(Bytes bytes) {
  AsciiText text = AsAscii(bytes);
  if (!text.ends_with(kHeadEnd) || bytes.size() > kHeadLimit) return EFI_PROTOCOL_ERROR;
  text.remove_suffix(kLineEnd.size());
  ResponseHead head;
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find(kLineEnd);
    const AsciiText line = text.substr(0, end);
    text.remove_prefix(end + kLineEnd.size());
    // A lone CR or LF would end the line for some readers and not for others.
    if (line.find_first_of("\r\n") != AsciiText::npos) return EFI_PROTOCOL_ERROR;
    if (std::exchange(first, false)) {
      TRY(ParseStatusLine(line, head));
      continue;
    }
    if (head.fields.size() == kHeaderFieldLimit) return EFI_PROTOCOL_ERROR;
    TRY(head.fields.Append(TRY(ParseFieldLine(line))));
  }
  return head;
}

const HeaderField* ResponseHead::Find(AsciiText name) const {
  return fields.FindIf([&](const HeaderField& field) { return EqualsNoCase(field.name, name); });
}

Result<std::optional<size_t>> FindHeadEnd(Bytes received, size_t& searched_up_to) {
  const AsciiText text = AsAscii(received);
  const size_t from = searched_up_to < kHeadEnd.size() ? 0 : searched_up_to - (kHeadEnd.size() - 1);
  const size_t found = text.find(kHeadEnd, from);
  if (found != AsciiText::npos && found + kHeadEnd.size() <= kHeadLimit) return found + kHeadEnd.size();
  if (received.size() >= kHeadLimit) return EFI_PROTOCOL_ERROR;
  searched_up_to = received.size();
  return std::nullopt;
}

Result<BodyFraming> DecideBodyFraming(const ResponseHead& head, bool head_request) {
  // A bad length is refused even where no body follows: the server is not to be trusted with the next message.
  const std::optional<uint64_t> length = TRY(ContentLength(head));
  if (!HasBody(head.code, head_request)) return BodyFraming{};
  if (const std::optional<bool> chunked = EndsChunked(head))
    return BodyFraming{.kind = *chunked ? BodyKind::kChunked : BodyKind::kUndelimited};
  if (length) return BodyFraming{.kind = BodyKind::kLength, .length = *length};
  return BodyFraming{.kind = BodyKind::kUndelimited};
}

Result<size_t> ChunkFraming::Take(Bytes bytes) {
  size_t taken = 0;
  while (taken < bytes.size() && state_ != State::kFinished) {
    if (state_ == State::kData) {
      // The chunk's own bytes are skipped in one step.
      const size_t run = static_cast<size_t>(std::min<uint64_t>(remaining_, bytes.size() - taken));
      taken += run;
      remaining_ -= run;
      if (remaining_ == 0) state_ = State::kDataCr;
      continue;
    }
    if (const Result<void> outcome = TakeByte(bytes[taken]); !outcome) {
      state_ = State::kBroken;
      return outcome.error();
    }
    ++taken;
  }
  if (state_ == State::kBroken) return EFI_PROTOCOL_ERROR;
  return taken;
}

Result<void> ChunkFraming::TakeByte(uint8_t byte) {
  const auto c = static_cast<char>(byte);
  switch (state_) {
    case State::kSize:
      if (IsAsciiHexDigit(c)) {
        if (remaining_ > (UINT64_MAX >> 4)) return EFI_PROTOCOL_ERROR;
        remaining_ = remaining_ << 4 | AsciiHexDigitValue(c);
        digits_ = true;
        break;
      }
      if (!digits_) return EFI_PROTOCOL_ERROR;
      if (c == '\r') {
        state_ = State::kSizeEnd;
      } else if (c == ';' || IsBlank(c)) {
        state_ = State::kExtension;
      } else {
        return EFI_PROTOCOL_ERROR;
      }
      break;
    case State::kExtension:
      if (c == '\r') {
        state_ = State::kSizeEnd;
      } else if (!IsTextCharacter(c) || ++line_length_ > kSizeLineLimit) {
        return EFI_PROTOCOL_ERROR;
      }
      break;
    case State::kSizeEnd:
      if (c != '\n') return EFI_PROTOCOL_ERROR;
      line_length_ = 0;
      digits_ = false;
      state_ = remaining_ == 0 ? State::kTrailer : State::kData;
      break;
    case State::kDataCr:
      if (c != '\r') return EFI_PROTOCOL_ERROR;
      state_ = State::kDataLf;
      break;
    case State::kDataLf:
      if (c != '\n') return EFI_PROTOCOL_ERROR;
      state_ = State::kSize;
      break;
    case State::kTrailer:
      if (++trailer_length_ > kHeadLimit) return EFI_PROTOCOL_ERROR;
      if (c == '\r') {
        state_ = State::kTrailerEnd;
      } else if (!IsTextCharacter(c)) {
        return EFI_PROTOCOL_ERROR;
      } else {
        ++line_length_;
      }
      break;
    case State::kTrailerEnd:
      if (c != '\n') return EFI_PROTOCOL_ERROR;
      // The empty line ends the trailer, and the message with it.
      state_ = line_length_ == 0 ? State::kFinished : State::kTrailer;
      line_length_ = 0;
      break;
    case State::kData:
    case State::kFinished:
    case State::kBroken: return EFI_PROTOCOL_ERROR;
  }
  return {};
}

Result<size_t> MessageEnd::Take(Bytes bytes) {
  switch (kind_) {
    case BodyKind::kLength: {
      const size_t taken = static_cast<size_t>(std::min<uint64_t>(remaining_, bytes.size()));
      remaining_ -= taken;
      return taken;
    }
    case BodyKind::kChunked: return chunks_.Take(bytes);
    case BodyKind::kNone:
    case BodyKind::kUndelimited: return 0;
  }
  return 0;
}

bool MessageEnd::Finished() const {
  switch (kind_) {
    case BodyKind::kLength: return remaining_ == 0;
    case BodyKind::kChunked: return chunks_.Finished();
    case BodyKind::kNone:
    case BodyKind::kUndelimited: return true;
  }
  return true;
}

std::optional<uint64_t> MessageEnd::Remaining() const {
  if (kind_ == BodyKind::kLength) return remaining_;
  return std::nullopt;
}

}  // namespace lumvo::firmware_core::network::http
