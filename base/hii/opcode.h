// A view of one form op-code through which nothing beyond its length can be read.
#pragma once

#include <algorithm>

#include "base/hii/record_run.h"
#include "uefi/hii/forms.h"

namespace lumvo::inline base {

// Copies what fits and zeroes the rest: how a little-endian number, or a text, changes its size.
inline void CopyZeroExtended(MutableBytes destination, Bytes source) {
  const size_t size = std::min(destination.size(), source.size());
  MemoryMove(destination, source.first(size));
  MemoryZero(destination.subspan(size));
}

template <PlainData T>
T LoadZeroExtended(Bytes source) {
  T value;
  CopyZeroExtended(MutableBytesAt(&value, sizeof(value)), source);
  return value;
}

class Opcode {
 public:
  // The op-code at the start of the bytes, or EFI_INVALID_PARAMETER.
  static Result<Opcode> First(Bytes bytes);

  // One that has been checked by whoever points at it.
  explicit Opcode(const EFI_IFR_OP_HEADER* header) : bytes_(BytesAt(header, header->Length)) {}

  const EFI_IFR_OP_HEADER* header() const { return reinterpret_cast<const EFI_IFR_OP_HEADER*>(bytes_.data()); }
  uint8_t code() const { return header()->OpCode; }
  bool opens_scope() const { return header()->Scope != 0; }
  Bytes bytes() const { return bytes_; }

  bool IsAnyOf(std::initializer_list<uint8_t> codes) const {
    return std::find(codes.begin(), codes.end(), code()) != codes.end();
  }

  // Members beyond the op-code's end read as zero.
  template <PlainData Record>
  Record As() const {
    return LoadZeroExtended<Record>(bytes_);
  }

  // What follows the record.
  template <PlainData Record>
  Bytes After() const {
    return bytes_.subspan(std::min(sizeof(Record), bytes_.size()));
  }

  EFI_IFR_STATEMENT_HEADER statement() const { return question().Header; }
  EFI_IFR_QUESTION_HEADER question() const { return As<EFI_IFR_ACTION>().Question; }

  // Whether it is a GUID op-code of this GUID.
  bool HasGuid(const EFI_GUID& guid) const;

  // Of a form set.
  bool HasClass(const EFI_GUID& class_guid) const;

  // Of a one-of option.
  Bytes OptionValue() const { return After<EFI_IFR_ONE_OF_OPTION>(); }

 private:
  Bytes bytes_;
};

using Opcodes = RecordRun<Opcode>;

// The bytes that a value of an EFI_IFR_TYPE_ takes if it is a number or a boolean; otherwise 0.
constexpr size_t NumberTypeSize(uint8_t type) {
  if (type == EFI_IFR_TYPE_BOOLEAN) return sizeof(BOOLEAN);
  return type <= EFI_IFR_TYPE_NUM_SIZE_64 ? size_t{1} << type : 0;
}

// Holds any signed or unsigned value of a question, and the sum of two.
using QuestionNumber = __int128;

// What a numeric op-code declares.
struct NumericRange {
  static NumericRange Of(Opcode numeric);
  static NumericRange OfBitField(Opcode numeric);

  // What stored bits mean.
  QuestionNumber Interpret(uint64_t stored) const;

  size_t bits;
  bool is_signed;
  QuestionNumber minimum;
  QuestionNumber maximum;
  uint64_t step;
};

}  // namespace lumvo::inline base
