// Ways to come by a Buffer: building it record by record, and asking a protocol for it.
#pragma once

#include "base/containers/vector.h"

namespace lumvo::inline base {

// Remembers a failed allocation and reports it once, at the end.
class BufferBuilder {
 public:
  size_t Position() const { return buffer_.size(); }

  BufferBuilder& WriteBytes(Bytes bytes) {
    if (outcome_) outcome_ = buffer_.AppendAll(bytes);
    return *this;
  }

  // A record, or the elements of a view or container.
  BufferBuilder& Write(const auto& value) { return WriteBytes(BytesOf(value)); }

  BufferBuilder& WriteZeros(size_t count) {
    if (outcome_) outcome_ = buffer_.Resize(buffer_.size() + count);
    return *this;
  }

  // Replaces what was written at a position: for a length that is known only later.
  template <PlainData T>
  void Patch(size_t position, const T& value) {
    if (outcome_) Store(buffer_, position, value);
  }

  void Fail(EFI_STATUS failure) {
    if (outcome_) outcome_ = failure;
  }

  Result<Buffer> Finish() {
    TRY(outcome_);
    return std::move(buffer_);
  }

 private:
  Buffer buffer_;
  Result<void> outcome_;
};

// Runs the size-query convention: query(size_t* size, void* buffer) is called without a buffer and, if it answers
// EFI_BUFFER_TOO_SMALL, again with one of the size that it asked for.
Result<Buffer> QueryIntoBuffer(auto query) {
  size_t size = 0;
  if (const EFI_STATUS status = query(&size, static_cast<void*>(nullptr)); status != EFI_BUFFER_TOO_SMALL) {
    TRY(status);
    return Buffer();
  }
  Buffer buffer = TRY(Buffer::OfSize(size));
  TRY(query(&size, static_cast<void*>(buffer.data())));
  buffer.Truncate(size);
  return buffer;
}

}  // namespace lumvo::inline base
