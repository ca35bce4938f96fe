// Reads an op-code's header and the fields that questions share, such as a numeric question's range.
#include "base/hii/opcode.h"

#include <climits>

#include "base/memory/byte_reader.h"
#include "uefi/lumvo/form_extensions.h"

namespace lumvo::inline base {
namespace {

NumericRange ReadRange(Opcode numeric, size_t size, bool is_signed) {
  ByteReader reader(numeric.After<EFI_IFR_NUMERIC>());
  const auto next = [&] { return LoadZeroExtended<uint64_t>(reader.Take(size).value_or(Bytes())); };
  NumericRange range{.bits = size * CHAR_BIT, .is_signed = is_signed};
  range.minimum = range.Interpret(next());
  range.maximum = range.Interpret(next());
  range.step = next();
  return range;
}

}  // namespace

Result<Opcode> Opcode::First(Bytes bytes) {
  const auto header = TRY(ReadAt<EFI_IFR_OP_HEADER>(bytes, 0));
  if (header.Length < sizeof(header) || header.Length > bytes.size()) return EFI_INVALID_PARAMETER;
  return Opcode(reinterpret_cast<const EFI_IFR_OP_HEADER*>(bytes.data()));
}

bool Opcode::HasGuid(const EFI_GUID& guid) const {
  return code() == EFI_IFR_GUID_OP && LoadZeroExtended<EFI_GUID>(After<EFI_IFR_OP_HEADER>()) == guid;
}

bool Opcode::HasClass(const EFI_GUID& class_guid) const {
  ByteReader classes(After<EFI_IFR_FORM_SET>());
  for (int count = As<EFI_IFR_FORM_SET>().Flags & EFI_IFR_FORM_SET_CLASS_COUNT; count > 0; --count) {
    if (const auto guid = classes.Read<EFI_GUID>(); guid && *guid == class_guid) return true;
  }
  return false;
}

NumericRange NumericRange::Of(Opcode numeric) {
  const uint8_t flags = numeric.As<EFI_IFR_NUMERIC>().Flags;
  return ReadRange(numeric, NumberTypeSize(flags & EFI_IFR_NUMERIC_SIZE),
                   (flags & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_INT_DEC);
}

NumericRange NumericRange::OfBitField(Opcode numeric) {
  return ReadRange(numeric, sizeof(uint32_t), (numeric.As<EFI_IFR_NUMERIC>().Flags & kBitFieldDisplayMask) == 0);
}

QuestionNumber NumericRange::Interpret(uint64_t stored) const {
  const size_t unused = sizeof(stored) * CHAR_BIT - bits;
  if (is_signed) return static_cast<int64_t>(stored << unused) >> unused;
  return stored << unused >> unused;
}

}  // namespace lumvo::inline base
