// The C runtime's atoi with any text: the value of the digits after the blanks, or all ones when an int cannot hold it.
#include <charconv>
#include <string>

#include "base/crypto/runtime/runtime.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

FUZZ(input) {
  const std::string text(input.begin(), input.end());
  const char* digits = text.c_str();
  while (*digits == ' ' || *digits == '\t') ++digits;
  const char* end = digits;
  while (*end >= '0' && *end <= '9') ++end;
  int expected = 0;
  if (std::from_chars(digits, end, expected).ec == std::errc::result_out_of_range) expected = -1;
  Require(crypto::DecimalValue(text.c_str()) == expected);
}

}  // namespace lumvo::tests
