// The print forms of the structure decoder: each reads its field through the structure's bounds, and a field that
// lies beyond the length byte prints nothing, label included. Labels are texts of the command set; the field's value
// follows in a plain format.
#pragma once

#include "shell/commands/debug/smbios/structure.h"
#include "shell/commands/debug/smbios/values.h"
#include "shell/lib/hex_dump.h"

namespace lumvo::shell::commands::debug::smbios {

class Fields {
 public:
  Fields(const Structure& structure, const DecodeContext& context) : structure_(structure), context_(context) {}

  const Structure& Of() const { return structure_; }
  const DecodeContext& Context() const { return context_; }
  Version SmbiosVersionInUse() const { return context_.version; }
  bool From(uint8_t major, uint8_t minor) const { return SmbiosVersionInUse().AtLeast(major, minor); }
  bool Longer(size_t length) const { return structure_.Length() > length; }

  template <PlainData T>
  std::optional<T> Get(size_t offset) const {
    return structure_.Field<T>(offset);
  }
  uint8_t Byte(size_t offset) const { return Get<uint8_t>(offset).value_or(0); }

  // The string whose number stands at the offset; empty when it is 0 or beyond the set.
  AsciiText StringAt(size_t offset) const {
    const std::optional<uint8_t> number = Get<uint8_t>(offset);
    return number ? SmbiosStringByIndex(structure_, *number).value_or(AsciiText()) : AsciiText();
  }

  // The string with the number, as a format's string argument shows it: a missing one as the print engine's null
  // string.
  AsciiText PrintedString(size_t number) const {
    return SmbiosStringByIndex(structure_, number).value_or("<null string>");
  }

  // S: the name, then the string.
  void String(Label name, size_t offset) const {
    if (!Get<uint8_t>(offset)) return;
    PrintData(name);
    Out(u": %a\n", {StringAt(offset)});
  }

  // F with a string: a missing one prints as the print engine's null string.
  void FormatString(MessageFor<AsciiText> format, size_t offset) const {
    const std::optional<uint8_t> number = Get<uint8_t>(offset);
    if (!number) return;
    PrintData(format, PrintedString(*number));
  }

  template <PlainData T>
  void Format(MessageFor<T> format, size_t offset) const {
    if (const std::optional<T> value = Get<T>(offset)) PrintData(format, *value);
  }
  template <PlainData T>
  void Decimal(Label name, size_t offset) const {
    Value<T>(name, u": %u\n", offset);
  }
  template <PlainData T>
  void Hex(Label name, size_t offset) const {
    Value<T>(name, u": 0x%x\n", offset);
  }
  void Hex64(Label name, size_t offset) const { Value<uint64_t>(name, u": 0x%lx\n", offset); }

  // X: as many of the bytes as the structure holds.
  void Dump(Label name, size_t offset, size_t size) const {
    if (offset >= structure_.Length()) return;
    PrintData(kDumpLabel);
    PrintData(name);
    PrintData(kDumpSize, size);
    PrintHexDump(0, 0, structure_.FieldBytes(offset, size));
  }

  // T: the label and the value's name.
  void Lookup(Label label, SmbiosValueTable table, size_t offset) const {
    if (const std::optional<uint8_t> value = Get<uint8_t>(offset)) {
      PrintData(label);
      PrintValueName(table, *value);
    }
  }

  // B: the label and the names of the set bits.
  template <PlainData T>
  void Bits(Label label, SmbiosBitTable table, size_t offset) const {
    if (const std::optional<T> value = Get<T>(offset)) {
      PrintData(label);
      PrintBitNames(table, *value);
    }
  }

  // A decoder that prints its own label.
  template <PlainData T>
  void Decode(void (*decoder)(T), size_t offset) const {
    if (const std::optional<T> value = Get<T>(offset)) decoder(*value);
  }

  // C: the label and a decoder.
  template <PlainData T>
  void Call(Label label, void (*decoder)(T), size_t offset) const {
    if (const std::optional<T> value = Get<T>(offset)) {
      PrintData(label);
      decoder(*value);
    }
  }

 private:
  template <PlainData T>
  void Value(Label name, TerminatedText format, size_t offset) const {
    if (const std::optional<T> value = Get<T>(offset)) {
      PrintData(name);
      Out(format, {*value});
    }
  }

  const Structure& structure_;
  const DecodeContext& context_;
};

void DecodeLowerTypes(const Fields& fields);  // 0 to 15.
void DecodeUpperTypes(const Fields& fields);  // 16 to 44.
void PrintEventLog(const Fields& fields);

}  // namespace lumvo::shell::commands::debug::smbios
