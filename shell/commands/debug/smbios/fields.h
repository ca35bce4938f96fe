// The print forms of the structure decoder: each reads its field through the structure's bounds, and a field that
// lies beyond the length byte prints nothing, label included.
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
  bool From(uint8_t major, uint8_t minor) const { return context_.version.AtLeast(major, minor); }
  bool Longer(size_t length) const { return structure_.Length() > length; }

  template <PlainData T>
  std::optional<T> Get(size_t offset) const {
    return structure_.Field<T>(offset);
  }
  uint8_t Byte(size_t offset) const { return Get<uint8_t>(offset).value_or(0); }

  // The string whose number stands at the offset; empty when it is 0 or beyond the set.
  AsciiText StringAt(size_t offset) const {
    const std::optional<uint8_t> number = Get<uint8_t>(offset);
    return number ? structure_.String(*number).value_or(AsciiText()) : AsciiText();
  }

  // S: the name, then the string.
  void String(TerminatedText name, size_t offset) const {
    if (Get<uint8_t>(offset)) Out(u"%s: %a\n", {name, StringAt(offset)});
  }

  // F with a string: a missing one prints as the print engine's null string.
  void FormatString(TerminatedText format, size_t offset) const {
    const std::optional<uint8_t> number = Get<uint8_t>(offset);
    if (!number) return;
    const std::optional<AsciiText> text = structure_.String(*number);
    Out(format, {text.value_or("<null string>")});
  }

  template <PlainData T>
  void Format(TerminatedText format, size_t offset) const {
    if (const std::optional<T> value = Get<T>(offset)) Out(format, {*value});
  }
  template <PlainData T>
  void Decimal(TerminatedText name, size_t offset) const {
    if (const std::optional<T> value = Get<T>(offset)) Out(u"%s: %u\n", {name, *value});
  }
  template <PlainData T>
  void Hex(TerminatedText name, size_t offset) const {
    if (const std::optional<T> value = Get<T>(offset)) Out(u"%s: 0x%x\n", {name, *value});
  }
  void Hex64(TerminatedText name, size_t offset) const {
    if (const std::optional<uint64_t> value = Get<uint64_t>(offset)) Out(u"%s: 0x%lx\n", {name, *value});
  }

  // X: as many of the bytes as the structure holds.
  void Dump(TerminatedText name, size_t offset, size_t size) const {
    if (offset >= structure_.Length()) return;
    Out(u"Dump %s\r\nsize=%d:\r\n", {name, size});
    PrintHexDump(0, 0, structure_.FieldBytes(offset, size));
  }

  // T: the label and the value's name.
  void Lookup(TerminatedText label, ValueTable table, size_t offset) const {
    if (const std::optional<uint8_t> value = Get<uint8_t>(offset)) {
      Out(label);
      PrintValueName(table, *value);
    }
  }

  // B: the label and the names of the set bits.
  template <PlainData T>
  void Bits(TerminatedText label, BitTable table, size_t offset) const {
    if (const std::optional<T> value = Get<T>(offset)) {
      Out(label);
      PrintBitNames(table, *value);
    }
  }

  // C: the label and a decoder.
  template <PlainData T>
  void Call(TerminatedText label, void (*decoder)(T), size_t offset) const {
    if (const std::optional<T> value = Get<T>(offset)) {
      Out(label);
      decoder(*value);
    }
  }

 private:
  const Structure& structure_;
  const DecodeContext& context_;
};

void DecodeLowerTypes(const Fields& fields);  // 0 to 15.
void DecodeUpperTypes(const Fields& fields);  // 16 to 44.
void PrintEventLog(const Fields& fields);

}  // namespace lumvo::shell::commands::debug::smbios
