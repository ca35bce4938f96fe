// The owning strings, compiled once for each width.
#include "base/text/string.h"

namespace lumvo::inline base {

template <class Char>
Result<BasicString<Char>> BasicString<Char>::From(Characters text) {
  return Join({text});
}

template <class Char>
Result<BasicString<Char>> BasicString<Char>::Join(std::initializer_list<Characters> pieces) {
  size_t size = 0;
  for (const Characters piece : pieces) size += piece.size();
  BasicString string;
  TRY(string.Resize(size));
  Char* position = string.data();
  for (const Characters piece : pieces) position = std::copy(piece.begin(), piece.end(), position);
  return string;
}

template <class Char>
Result<BasicString<Char>> BasicString<Char>::FromBytes(Bytes bytes) {
  size_t size = 0;
  while (size < bytes.size() / sizeof(Char) && Load<Char>(bytes, size * sizeof(Char)) != 0) ++size;
  BasicString string;
  TRY(string.Resize(size));
  MemoryMove(MutableBytesOf(string), bytes.first(size * sizeof(Char)));
  return string;
}

template <class Char>
BasicString<Char> BasicString<Char>::Adopt(Char* text) {
  BasicString string;
  string.characters_ = Vector<Char>::Adopt(text, BasicTerminatedText<Char>(text).size() + 1);
  return string;
}

template <class Char>
Result<Char*> BasicString<Char>::Release() {
  if (characters_.empty()) TRY(characters_.Append(0));
  return characters_.Release();
}

template <class Char>
Result<void> BasicString<Char>::Assign(Characters text) {
  *this = TRY(From(text));
  return {};
}

template <class Char>
Result<void> BasicString<Char>::Append(Characters text) {
  const size_t old_size = size();
  const size_t own_position = (AddressOf(text.data()) - AddressOf(data())) / sizeof(Char);
  TRY(Resize(old_size + text.size()));
  if (own_position < old_size) text = View().substr(own_position, text.size());
  std::copy(text.begin(), text.end(), begin() + old_size);
  return {};
}

template <class Char>
Result<void> BasicString<Char>::Insert(size_t position, Characters text) {
  const size_t followers = View().substr(position).size();
  TRY(Append(text));
  std::rotate(begin() + position, begin() + position + followers, end());
  return {};
}

template <class Char>
Result<void> BasicString<Char>::Resize(size_t new_size, Char padding) {
  const size_t old_size = size();
  if (new_size <= old_size) {
    Truncate(new_size);
    return {};
  }
  if (new_size == SIZE_MAX) return EFI_OUT_OF_RESOURCES;
  TRY(characters_.Resize(new_size + 1));
  if (padding != 0) std::fill(begin() + old_size, end(), padding);
  return {};
}

template <class Char>
void BasicString<Char>::Erase(size_t position, size_t count) {
  if (position < size()) characters_.Erase(position, std::min(count, size() - position));
}

template <class Char>
void BasicString<Char>::Truncate(size_t new_size) {
  if (new_size >= size()) return;
  characters_.Truncate(new_size + 1);
  characters_.back() = 0;
}

template class BasicString<CHAR16>;
template class BasicString<char>;

Result<String> Widen(AsciiText text) {
  String wide;
  TRY(wide.Resize(text.size()));
  std::ranges::transform(text, wide.begin(), [](char c) -> CHAR16 { return static_cast<uint8_t>(c); });
  return wide;
}

Result<AsciiString> Narrow(Text text) {
  AsciiString narrow;
  TRY(narrow.Resize(text.size()));
  std::ranges::transform(text, narrow.begin(), [](CHAR16 c) { return static_cast<char>(c); });
  return narrow;
}

}  // namespace lumvo::inline base
