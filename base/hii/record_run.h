// Walks records of differing sizes that lie back to back, as packages and op-codes do.
#pragma once

#include "base/memory/bytes.h"

namespace lumvo::inline base {

// Checked once, so that a loop over it cannot fail. A Record has `static Result<Record> First(Bytes)`, which refuses a
// record that is empty or longer than the bytes, and `bytes()`.
template <class Record>
class RecordRun {
 public:
  class Iterator {
   public:
    explicit Iterator(Bytes rest) : rest_(rest) {}

    Record operator*() const { return *Record::First(rest_); }
    void operator++() { rest_ = rest_.subspan((**this).bytes().size()); }
    bool operator==(const Iterator& other) const { return rest_.size() == other.rest_.size(); }

   private:
    Bytes rest_;
  };

  constexpr RecordRun() = default;

  static Result<RecordRun> Parse(Bytes bytes) {
    for (Bytes rest = bytes; !rest.empty();) rest = rest.subspan(TRY(Record::First(rest)).bytes().size());
    return RecordRun(bytes);
  }

  Iterator begin() const { return Iterator(bytes_); }
  Iterator end() const { return Iterator({}); }
  Bytes bytes() const { return bytes_; }

 private:
  explicit RecordRun(Bytes bytes) : bytes_(bytes) {}

  Bytes bytes_;
};

}  // namespace lumvo::inline base
