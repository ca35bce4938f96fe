// The print engine. One copy of it serves both character widths.
#include "base/print/format.h"

#include <algorithm>

#include "base/print/status_names.h"

namespace lumvo::inline base {
namespace {

// Holds the digits of any number with their separators, and the text of a GUID, time or status.
constexpr size_t kScratchSize = 38;

// Characters of either width.
class AnyText {
 public:
  AnyText(Text text) : characters_(text.data()), size_(text.size()), wide_(true) {}
  AnyText(AsciiText text) : characters_(text.data()), size_(text.size()), wide_(false) {}

  size_t size() const { return size_; }
  CHAR16 operator[](size_t index) const {
    if (index >= size_) return 0;
    return wide_ ? static_cast<const CHAR16*>(characters_)[index] : static_cast<const uint8_t*>(characters_)[index];
  }

 private:
  const void* characters_;
  size_t size_;
  bool wide_;
};

// Stores what fits in front of the buffer's terminator, and counts everything. Without a buffer it only counts.
class Output {
 public:
  Output() = default;
  template <class Char>
  explicit Output(std::span<Char> buffer) : buffer_(buffer.data()), room_(buffer.size() - 1), wide_(sizeof(Char) > 1) {}

  bool IsFull() const { return buffer_ != nullptr && length_ >= room_; }

  void Emit(CHAR16 c) {
    if (length_ < room_) StoreAt(length_, c);
    ++length_;
  }

  void Emit(AnyText text) {
    for (size_t index = 0; index < text.size(); ++index) Emit(text[index]);
  }

  void EmitRepeatedChar(CHAR16 c, size_t count) {
    for (; count > 0 && length_ < room_; --count) Emit(c);
    length_ += count;
  }

  size_t Finish() {
    if (buffer_ == nullptr) return length_;
    const size_t written = std::min(length_, room_);
    StoreAt(written, 0);
    return written;
  }

 private:
  void StoreAt(size_t index, CHAR16 c) {
    if (wide_) {
      static_cast<CHAR16*>(buffer_)[index] = c;
    } else {
      static_cast<char*>(buffer_)[index] = static_cast<char>(c);
    }
  }

  void* buffer_ = nullptr;
  size_t room_ = 0;
  size_t length_ = 0;
  bool wide_ = false;
};

constexpr size_t Shortfall(size_t wanted, size_t present) { return wanted > present ? wanted - present : 0; }

// Fills the scratch buffer from its end.
AsciiText ValueToDigits(std::span<char> scratch, uint64_t value, unsigned radix, bool separators = false) {
  constexpr size_t kDigitsInGroup = 3;
  size_t start = scratch.size();
  for (size_t digits = 0; digits == 0 || value != 0; ++digits, value /= radix) {
    if (separators && digits != 0 && digits % kDigitsInGroup == 0) scratch[--start] = ',';
    scratch[--start] = "0123456789ABCDEF"[value % radix];
  }
  return {&scratch[start], scratch.size() - start};
}

template <class... Arguments>
AsciiText FormatFlagged(std::span<char> scratch, AsciiFormat<Arguments...> format, const Arguments&... arguments) {
  return {scratch.data(), FormatAsciiV(scratch, format.text, {arguments...})};
}

AsciiText GuidText(std::span<char> scratch, const EFI_GUID* guid) {
  if (guid == nullptr) return "<null guid>";
  const uint8_t* last = guid->Data4;
  return FormatFlagged(scratch, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid->Data1, guid->Data2,
                       guid->Data3, last[0], last[1], last[2], last[3], last[4], last[5], last[6], last[7]);
}

AsciiText TimeText(std::span<char> scratch, const EFI_TIME* time) {
  if (time == nullptr) return "<null time>";
  return FormatFlagged(scratch, "%02d/%02d/%04d  %02d:%02d", time->Month, time->Day, time->Year, time->Hour,
                       time->Minute);
}

AsciiText StatusText(std::span<char> scratch, EFI_STATUS status) {
  const AsciiText name = StatusName(status);
  return name.empty() ? FormatFlagged(scratch, "%08X", status) : name;
}

class Formatter {
 public:
  Formatter(Output output, AnyText format, FormatArguments arguments)
      : output_(output), format_(format), arguments_(arguments) {}

  size_t Run() {
    while (format_[position_] != 0 && !output_.IsFull()) {
      const CHAR16 c = Next();
      if (c == u'%') {
        Convert(ReadConversion([this] { return Next(); }, [this] { return Take(ArgumentKind::kInteger).value; }));
      } else {
        output_.Emit(Literal(c));
      }
    }
    return output_.Finish();
  }

 private:
  CHAR16 Next() { return format_[position_] == 0 ? 0 : format_[position_++]; }

  bool Accept(CHAR16 c) { return format_[position_] == c && Next() == c; }

  // A number may be made of anything, but only an argument of the right kind is followed as a pointer.
  FormatArgument Take(ArgumentKind kind) {
    if (arguments_.empty()) return {};
    const FormatArgument argument = arguments_.front();
    arguments_ = arguments_.subspan(1);
    const bool number =
        kind == ArgumentKind::kInteger || kind == ArgumentKind::kPointer || kind == ArgumentKind::kStatus;
    return number || argument.kind == kind ? argument : FormatArgument();
  }

  // LF, LF CR and CR LF are each one line end.
  Text Literal(CHAR16 c) {
    if (c == u'\n') Accept(u'\r');
    if (c == u'\n' || (c == u'\r' && Accept(u'\n'))) return u"\r\n";
    character_ = c;
    return {&character_, 1};
  }

  void Convert(Conversion conversion) {
    if (conversion.letter == 0) return;
    const ArgumentKind kind = conversion.Takes();
    const FormatArgument argument = kind == ArgumentKind::kNone ? FormatArgument() : Take(kind);
    if (conversion.letter == u'c') {
      character_ = static_cast<CHAR16>(argument.value);
      EmitField(conversion, BoundedText(&character_, 1));
    } else if (kind == ArgumentKind::kInteger || kind == ArgumentKind::kPointer) {
      EmitNumber(conversion, argument.value);
    } else if (kind == ArgumentKind::kNone) {
      EmitField(conversion, Literal(conversion.letter));
    } else {
      const size_t limit = conversion.has_precision ? conversion.precision : SIZE_MAX;
      if (!conversion.has_precision) conversion.precision = 0;
      EmitField(conversion, TextOf(kind, argument, limit));
    }
  }

  AnyText TextOf(ArgumentKind kind, const FormatArgument& argument, size_t limit) {
    const uint64_t value = argument.value;
    if (kind == ArgumentKind::kGuid) return GuidText(scratch_, PointerAt<EFI_GUID>(value)).substr(0, limit);
    if (kind == ArgumentKind::kTime) return TimeText(scratch_, PointerAt<EFI_TIME>(value)).substr(0, limit);
    if (kind == ArgumentKind::kStatus) return StatusText(scratch_, EFI_STATUS{value}).substr(0, limit);
    if (value == 0) return AsciiText("<null string>").substr(0, limit);
    limit = std::min<size_t>(limit, argument.length);
    if (kind == ArgumentKind::kText) return BoundedText(PointerAt<CHAR16>(value), limit);
    return BoundedText(PointerAt<char>(value), limit);
  }

  void EmitNumber(Conversion conversion, uint64_t value) {
    const CHAR16 letter = conversion.letter;
    const bool decimal = letter == u'd' || letter == u'u';
    const bool separators = decimal && conversion.separators;
    const bool zero_padding = !separators && (conversion.zero_padding || letter == u'X' || letter == u'p');
    if (separators) conversion.precision = 1;

    if (!conversion.long_argument && letter != u'p') {
      value = letter == u'd' ? static_cast<uint64_t>(static_cast<int32_t>(value)) : static_cast<uint32_t>(value);
    }
    const bool negative = letter == u'd' && static_cast<int64_t>(value) < 0;
    const AsciiText prefix = negative ? "-" : PositivePrefix(conversion);
    AsciiText digits = ValueToDigits(scratch_, negative ? -value : value, decimal ? 10 : 16, separators);
    if (value == 0 && conversion.precision == 0) digits = {};

    conversion.precision += static_cast<uint32_t>(prefix.size());
    if (zero_padding && !conversion.left_justify && !conversion.has_precision) conversion.precision = conversion.width;
    EmitField(conversion, digits, prefix, u'0');
  }

  static AsciiText PositivePrefix(const Conversion& conversion) {
    if (conversion.letter == u'p') return "";
    if (conversion.plus_prefix && conversion.letter != u'u') return "+";
    return conversion.blank_prefix ? " " : "";
  }

  // The filler brings the text up to the precision, and blanks bring that up to the width.
  void EmitField(const Conversion& conversion, AnyText text, AsciiText prefix = {}, CHAR16 filler = u' ') {
    const size_t count = prefix.size() + text.size();
    const size_t fill = Shortfall(conversion.precision, count);
    const size_t blanks = Shortfall(conversion.width, count + fill);
    if (!conversion.left_justify) output_.EmitRepeatedChar(u' ', blanks);
    output_.Emit(prefix);
    output_.EmitRepeatedChar(filler, fill);
    output_.Emit(text);
    if (conversion.left_justify) output_.EmitRepeatedChar(u' ', blanks);
  }

  Output output_;
  AnyText format_;
  size_t position_ = 0;
  std::span<const FormatArgument> arguments_;
  CHAR16 character_ = 0;
  char scratch_[kScratchSize];
};

template <class Char>
size_t FormatToBuffer(std::span<Char> buffer, AnyText format, FormatArguments arguments) {
  if (buffer.data() == nullptr || buffer.empty() || buffer.size() > kTextLimit || format.size() > kTextLimit) return 0;
  return Formatter(Output(buffer), format, arguments).Run();
}

}  // namespace

size_t FormatWideV(std::span<CHAR16> buffer, Text format, FormatArguments arguments) {
  return FormatToBuffer(buffer, format, arguments);
}

size_t FormatAsciiV(std::span<char> buffer, AsciiText format, FormatArguments arguments) {
  return FormatToBuffer(buffer, format, arguments);
}

size_t FormattedLengthV(Text format, FormatArguments arguments) {
  return format.size() > kTextLimit ? 0 : Formatter(Output(), format, arguments).Run();
}

Result<void> ValueToWideText(std::span<CHAR16> buffer, int64_t value, NumberStyle style) {
  if (buffer.data() == nullptr || buffer.size() > kTextLimit) return EFI_INVALID_PARAMETER;
  if (style.width == 0) style = {.hexadecimal = style.hexadecimal, .width = kScratchSize - 1};

  char scratch[kScratchSize];
  const AsciiText sign = value < 0 && !style.hexadecimal ? "-" : "";
  const auto bits = static_cast<uint64_t>(value);
  const AsciiText digits = ValueToDigits(scratch, sign.empty() ? bits : -bits, style.hexadecimal ? 16 : 10);
  const size_t count = sign.size() + digits.size();
  const size_t length = style.zero_padding ? style.width : std::min(count, style.width);
  if (buffer.size() <= length) return EFI_BUFFER_TOO_SMALL;

  Output output(buffer.first(length + 1));
  output.Emit(sign);
  output.EmitRepeatedChar(u'0', Shortfall(length, count));
  output.Emit(digits);
  output.Finish();
  return {};
}

}  // namespace lumvo::inline base
