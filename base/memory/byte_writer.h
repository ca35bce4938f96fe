// Writes records in order into a buffer of fixed size, and cannot leave it. BufferBuilder is the form that grows.
#pragma once

#include "base/memory/bytes.h"

namespace lumvo::inline base {

// What does not fit is counted but not written, and Finish says so once.
class ByteWriter {
 public:
  explicit constexpr ByteWriter(MutableBytes buffer) : buffer_(buffer) {}

  // The size of everything given so far, whether it fitted or not.
  constexpr size_t Position() const { return position_; }

  ByteWriter& WriteBytes(Bytes bytes) {
    if (const auto room = Slice(buffer_, position_, bytes.size())) MemoryMove(*room, bytes);
    position_ += bytes.size();
    return *this;
  }

  // A record, or the elements of a view or container.
  ByteWriter& Write(const auto& value) { return WriteBytes(BytesOf(value)); }

  ByteWriter& WriteBigEndian(std::integral auto value) { return Write(std::byteswap(value)); }

  // The bytes written, or EFI_BUFFER_TOO_SMALL.
  Result<MutableBytes> Finish() const { return Slice(buffer_, 0, position_, EFI_BUFFER_TOO_SMALL); }

 private:
  MutableBytes buffer_;
  size_t position_ = 0;
};

}  // namespace lumvo::inline base
