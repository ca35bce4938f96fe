// What every fuzzer is written with: FUZZ(input) { ... }, where the input is Bytes.
#pragma once

#include <string>

#include "base/memory/bytes.h"

namespace lumvo::tests {

// For what must hold whatever the input.
inline void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// A character for each byte, so that saved inputs can be read.
inline std::u16string WideText(Bytes input) { return {input.begin(), input.end()}; }

// The same, with each '#' standing for the text given: what no search would find, such as a form's header.
inline std::u16string WideTextWith(Bytes input, std::u16string_view hash_stands_for) {
  std::u16string text;
  for (const char16_t character : WideText(input)) {
    if (character == u'#') {
      text += hash_stands_for;
    } else {
      text += character;
    }
  }
  return text;
}

}  // namespace lumvo::tests

#define FUZZ(input)                                                         \
  static void FuzzOne(lumvo::Bytes);                                        \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    FuzzOne({data, size});                                                  \
    return 0;                                                               \
  }                                                                         \
  static void FuzzOne(lumvo::Bytes input)
