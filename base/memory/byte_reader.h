// Reads outside bytes in order, and cannot leave them.
#pragma once

#include <string_view>

#include "base/memory/bytes.h"

namespace lumvo::inline base {

// A read that would pass the end gives the reader's failure status and consumes nothing.
class ByteReader {
 public:
  explicit constexpr ByteReader(Bytes bytes, EFI_STATUS failure = EFI_INVALID_PARAMETER)
      : bytes_(bytes), failure_(failure) {}

  constexpr size_t Position() const { return position_; }
  constexpr size_t Remaining() const { return bytes_.size() - position_; }
  constexpr bool AtEnd() const { return Remaining() == 0; }
  constexpr Bytes Rest() const { return bytes_.subspan(position_); }

  constexpr Result<Bytes> Take(uint64_t size) {
    if (size > Remaining()) return failure_;
    return bytes_.subspan(std::exchange(position_, position_ + size), size);
  }

  constexpr Result<void> Skip(uint64_t size) { return Take(size).Status(); }

  constexpr Result<void> Seek(uint64_t position) {
    if (position > bytes_.size()) return failure_;
    position_ = position;
    return {};
  }

  template <PlainData T>
  Result<T> Peek() const {
    if (sizeof(T) > Remaining()) return failure_;
    return Load<T>(bytes_, position_);
  }

  template <PlainData T>
  Result<T> Read() {
    return Load<T>(TRY(Take(sizeof(T))));
  }

  template <std::integral T>
  Result<T> ReadBigEndian() {
    return std::byteswap(TRY(Read<T>()));
  }

  // Consumes 16-bit characters and their terminator; gives the characters' bytes, which may lie at an odd address.
  // String::FromBytes makes a string of them.
  Result<Bytes> ReadTerminatedText() { return ReadTerminated<CHAR16>(); }

  // Consumes 8-bit characters and their terminator; gives the characters.
  Result<std::string_view> ReadTerminatedAscii() {
    const Bytes characters = TRY(ReadTerminated<char>());
    return std::string_view(reinterpret_cast<const char*>(characters.data()), characters.size());
  }

 private:
  template <class Char>
  Result<Bytes> ReadTerminated() {
    const Bytes rest = Rest();
    for (size_t size = 0; size + sizeof(Char) <= rest.size(); size += sizeof(Char)) {
      if (Load<Char>(rest, size) != 0) continue;
      position_ += size + sizeof(Char);
      return rest.first(size);
    }
    return failure_;
  }

  Bytes bytes_;
  size_t position_ = 0;
  EFI_STATUS failure_;
};

// The record at an offset of outside bytes.
template <PlainData T>
Result<T> ReadAt(Bytes bytes, uint64_t offset, EFI_STATUS failure = EFI_INVALID_PARAMETER) {
  return Load<T>(TRY(Slice(bytes, offset, sizeof(T), failure)));
}

}  // namespace lumvo::inline base
