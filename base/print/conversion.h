// The syntax of a format's conversions. The print engine, the compile-time check of its arguments and the text-table
// tool all read formats through this.
//
//   %[flags][width][.precision]conversion      flags: - + blank , 0 and l or L (64 bits); '*' takes a number argument
//   d u x X  integer (X pads with zeros)    p  pointer    c  character    s S  UCS-2 text    a  ASCII text
//   g  GUID    t  EFI_TIME    r  EFI_STATUS    anything else  itself
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumvo::inline base {

// The letters are those of a Message's signature.
enum class ArgumentKind : char {
  kNone = 0,
  kInteger = 'd',
  kPointer = 'p',
  kText = 's',
  kAscii = 'a',
  kGuid = 'g',
  kTime = 't',
  kStatus = 'r',
};

struct Conversion {
  char16_t letter = 0;  // 0 when the format ends first.
  bool left_justify = false;
  bool plus_prefix = false;
  bool blank_prefix = false;
  bool separators = false;
  bool long_argument = false;
  bool zero_padding = false;
  bool has_precision = false;
  uint32_t width = 0;
  uint32_t precision = 1;

  constexpr ArgumentKind Takes() const {
    switch (letter) {
      case u'd':
      case u'u':
      case u'x':
      case u'X':
      case u'c': return ArgumentKind::kInteger;
      case u'p': return ArgumentKind::kPointer;
      case u's':
      case u'S': return ArgumentKind::kText;
      case u'a': return ArgumentKind::kAscii;
      case u'g': return ArgumentKind::kGuid;
      case u't': return ArgumentKind::kTime;
      case u'r': return ArgumentKind::kStatus;
      default: return ArgumentKind::kNone;
    }
  }
};

// Reads what follows a '%'. next() gives the format's next character, or 0 at its end; star() gives the value of a '*'.
constexpr Conversion ReadConversion(auto next, auto star) {
  constexpr uint64_t kLargestField = 1 << 24;  // More than any buffer holds, and safe to add.
  Conversion conversion;
  const auto set_field = [&conversion](uint64_t value) {
    uint32_t& field = conversion.has_precision ? conversion.precision : conversion.width;
    return field = static_cast<uint32_t>(value < kLargestField ? value : kLargestField);
  };
  const auto is_digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };

  for (char16_t c = next();; c = next()) {
    if (c == u'0' && !conversion.has_precision) conversion.zero_padding = true;
    for (uint64_t number = 0; is_digit(c); c = next()) number = set_field(number * 10 + (c - u'0'));
    switch (c) {
      case u'-': conversion.left_justify = true; break;
      case u'+': conversion.plus_prefix = true; break;
      case u' ': conversion.blank_prefix = true; break;
      case u',': conversion.separators = true; break;
      case u'.': conversion.has_precision = true; break;
      case u'*': set_field(star()); break;
      case u'l':
      case u'L': conversion.long_argument = true; break;
      default: conversion.letter = c; return conversion;
    }
  }
}

// Calls visit(kind) for each argument that a terminated format takes, in order.
template <class Char>
constexpr void ForEachArgumentKind(const Char* format, auto visit) {
  const auto next = [&format] { return static_cast<char16_t>(*format == 0 ? 0 : *format++); };
  const auto star = [&visit] {
    visit(ArgumentKind::kInteger);
    return uint64_t{0};
  };
  while (*format != 0) {
    if (*format++ != '%') continue;
    if (const ArgumentKind kind = ReadConversion(next, star).Takes(); kind != ArgumentKind::kNone) visit(kind);
  }
}

}  // namespace lumvo::inline base
