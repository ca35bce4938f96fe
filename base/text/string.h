// Text that owns its pool memory and is always terminated.
#pragma once

#include "base/containers/vector.h"
#include "base/text/text.h"

namespace lumvo::inline base {

// Converts to Text and TerminatedText. A call that fails changes nothing.
template <class Char>
class BasicString {
  using Characters = std::basic_string_view<Char>;

 public:
  constexpr BasicString() = default;

  static Result<BasicString> From(Characters text);
  static Result<BasicString> Join(std::initializer_list<Characters> pieces);

  // The characters in bytes of any alignment, up to a terminator or the end.
  static Result<BasicString> FromBytes(Bytes bytes);

  // Takes over a terminated pool string that a protocol allocated for its caller; null is the empty string.
  static BasicString Adopt(Char* text);

  // Hands a pool string to a caller beyond the image's edge. Only an empty one may need memory for that.
  Result<Char*> Release();

  Result<BasicString> Clone() const { return From(View()); }

  constexpr size_t size() const { return characters_.empty() ? 0 : characters_.size() - 1; }
  constexpr bool empty() const { return size() == 0; }
  constexpr auto* data(this auto&& self) { return self.characters_.data(); }
  constexpr auto* begin(this auto&& self) { return self.data(); }
  constexpr auto* end(this auto&& self) { return self.data() + self.size(); }
  constexpr auto& operator[](this auto&& self, size_t index) { return std::span(self.data(), self.size())[index]; }

  constexpr BasicTerminatedText<Char> View() const [[clang::lifetimebound]] {
    return empty() ? BasicTerminatedText<Char>() : BasicTerminatedText<Char>(data(), size());
  }
  constexpr operator BasicTerminatedText<Char>() const [[clang::lifetimebound]] { return View(); }
  constexpr const Char* CString() const [[clang::lifetimebound]] { return View().CString(); }

  friend constexpr bool operator==(const BasicString& string, Characters text) { return string.View() == text; }
  friend constexpr bool operator==(const BasicString& first, const BasicString& second) {
    return first.View() == second.View();
  }

  // The text may be part of this string.
  Result<void> Assign(Characters text);
  Result<void> Append(Characters text);
  Result<void> Append(Char c) { return Append(Characters(&c, 1)); }
  Result<void> Insert(size_t position, Characters text);

  // Makes the string exactly this long, padding it with a character.
  Result<void> Resize(size_t size, Char padding = 0);

  // Both stop at the string's end.
  void Erase(size_t position, size_t count = 1);
  void Truncate(size_t size);

  void Clear() { Truncate(0); }

 private:
  Vector<Char> characters_;  // Nothing, or the text and its terminator.
};

extern template class BasicString<CHAR16>;
extern template class BasicString<char>;

using String = BasicString<CHAR16>;
using AsciiString = BasicString<char>;

// Character for character; narrowing keeps the low eight bits.
Result<String> Widen(AsciiText text);
Result<AsciiString> Narrow(Text text);

}  // namespace lumvo::inline base
