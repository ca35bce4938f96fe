// The print engine: formats typed arguments into a buffer, and allocates nothing. conversion.h gives the syntax. A line
// feed in a format comes out as CR LF, hexadecimal digits are upper case, and without 'l' a number is read as 32 bits.
//
// A literal format is checked against its arguments by the compiler. The forms whose names end in V take a format that
// is known only at run time; there an argument that is missing or of the wrong kind reads as 0 or null.
#pragma once

#include <initializer_list>

#include "base/print/conversion.h"
#include "base/text/text.h"

namespace lumvo::inline base {

template <class T>
consteval ArgumentKind ArgumentKindOf() {
  using Target = std::remove_cv_t<std::remove_pointer_t<T>>;
  if (std::is_same_v<T, EFI_STATUS>) return ArgumentKind::kStatus;
  if (std::is_integral_v<T> || std::is_enum_v<T>) return ArgumentKind::kInteger;
  if (std::is_null_pointer_v<T>) return ArgumentKind::kPointer;
  if (std::is_convertible_v<const T&, Text>) return ArgumentKind::kText;
  if (std::is_convertible_v<const T&, AsciiText>) return ArgumentKind::kAscii;
  if (std::is_same_v<Target, EFI_GUID>) return ArgumentKind::kGuid;
  if (std::is_same_v<Target, EFI_TIME>) return ArgumentKind::kTime;
  return std::is_pointer_v<T> ? ArgumentKind::kPointer : ArgumentKind::kNone;
}

// One argument with its kind. It refers to a text, GUID or time, and so must not outlive the call.
struct FormatArgument {
  constexpr FormatArgument() = default;

  template <class T, ArgumentKind kKind = ArgumentKindOf<T>()>
    requires(kKind != ArgumentKind::kNone)
  FormatArgument(const T& argument) : kind(kKind) {
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      value = static_cast<uint64_t>(argument);
    } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T> || std::is_array_v<T>) {
      value = reinterpret_cast<uintptr_t>(argument);
      if constexpr (std::is_bounded_array_v<T>) length = std::extent_v<T>;
    } else if constexpr (kKind == ArgumentKind::kText || kKind == ArgumentKind::kAscii) {
      const std::conditional_t<kKind == ArgumentKind::kText, Text, AsciiText> text = argument;
      value = text.empty() ? AddressOf(u"") : AddressOf(text.data());
      length = text.size() < UINT32_MAX ? static_cast<uint32_t>(text.size()) : UINT32_MAX;
    } else {
      value = AddressOf(&argument);
    }
  }

  uint64_t value = 0;            // A number or an address.
  uint32_t length = UINT32_MAX;  // Where a text ends, unless its terminator comes first.
  ArgumentKind kind = ArgumentKind::kNone;
};

using FormatArguments = std::initializer_list<FormatArgument>;

// Whether these types are, one for one, what for_each_kind(visit) asks for. A status and an address are numbers too.
template <class... Arguments>
consteval bool ArgumentsFit(auto for_each_kind) {
  const ArgumentKind given_kinds[] = {ArgumentKindOf<Arguments>()..., ArgumentKind::kNone};
  size_t count = 0;
  bool fit = true;
  for_each_kind([&](ArgumentKind wanted) {
    const ArgumentKind given = given_kinds[count < sizeof...(Arguments) ? count : sizeof...(Arguments)];
    ++count;
    fit &= given == wanted || (wanted == ArgumentKind::kInteger && given == ArgumentKind::kStatus) ||
           (wanted == ArgumentKind::kPointer && given == ArgumentKind::kInteger);
  });
  return fit && count == sizeof...(Arguments);
}

// Never defined: naming it is how a wrong print call shows in the compiler's message.
void TheArgumentsDoNotFitTheFormat();

template <class Char, class... Arguments>
struct CheckedFormat {
  consteval CheckedFormat(const Char* format) : text(format) {
    if (!ArgumentsFit<Arguments...>([format](auto visit) { ForEachArgumentKind(format, visit); })) {
      TheArgumentsDoNotFitTheFormat();
    }
  }

  std::basic_string_view<Char> text;
};

// The parameter types of a function that takes a literal format and then `const Arguments&...`.
template <class... Arguments>
using Format = CheckedFormat<CHAR16, std::type_identity_t<Arguments>...>;
template <class... Arguments>
using AsciiFormat = CheckedFormat<char, std::type_identity_t<Arguments>...>;

// Each gives the number of characters written in front of the terminator; what does not fit is cut. An empty buffer,
// or a buffer or format above kTextLimit, gives 0 and writes nothing.
size_t FormatWideV(std::span<CHAR16> buffer, Text format, FormatArguments arguments);
size_t FormatAsciiV(std::span<char> buffer, AsciiText format, FormatArguments arguments);

// The number of characters that the whole output needs, without a terminator.
size_t FormattedLengthV(Text format, FormatArguments arguments);

template <class... Arguments>
size_t FormatWide(std::span<CHAR16> buffer, Format<Arguments...> format, const Arguments&... arguments) {
  return FormatWideV(buffer, format.text, {arguments...});
}

template <class... Arguments>
size_t FormatAscii(std::span<char> buffer, AsciiFormat<Arguments...> format, const Arguments&... arguments) {
  return FormatAsciiV(buffer, format.text, {arguments...});
}

// A short formatted text on the stack, cut to kCapacity characters: FixedText<8>(u"Boot%04x", number).
template <size_t kCapacity>
class FixedText {
 public:
  template <class... Arguments>
  explicit FixedText(Format<Arguments...> format, const Arguments&... arguments)
      : size_(FormatWideV(characters_, format.text, {arguments...})) {}

  TerminatedText View() const [[clang::lifetimebound]] { return {characters_, size_}; }
  operator TerminatedText() const [[clang::lifetimebound]] { return View(); }

 private:
  CHAR16 characters_[kCapacity + 1];
  size_t size_;
};

struct NumberStyle {
  bool hexadecimal = false;  // And so unsigned.
  bool zero_padding = false;
  size_t width = 0;  // Digits beyond it are cut off; 0 means no padding and no cut.
};

// One number and a terminator. EFI_INVALID_PARAMETER for a null buffer or one above kTextLimit, or
// EFI_BUFFER_TOO_SMALL.
Result<void> ValueToWideText(std::span<CHAR16> buffer, int64_t value, NumberStyle style = {});

}  // namespace lumvo::inline base
