// GoogleTest, taught about statuses, Results and UCS-2 text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/string.h"

void PrintTo(EFI_STATUS status, std::ostream* stream);
void PrintTo(const EFI_GUID& guid, std::ostream* stream);

namespace lumvo::tests {

// Between the firmware's text and the UTF-8 that tests are written in.
std::string Utf8(Text text);
std::u16string Ucs2(std::string_view utf8);

inline std::vector<uint8_t> ToVector(Bytes bytes) { return {bytes.begin(), bytes.end()}; }
// The bytes that pairs of hexadecimal digits stand for, as fixtures write packets and digests.
inline std::vector<uint8_t> BytesOfHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t index = 0; index + 1 < hex.size(); index += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16)));
  }
  return bytes;
}

inline EFI_STATUS StatusOf(EFI_STATUS status) { return status; }
template <class T>
EFI_STATUS StatusOf(const Result<T>& result) {
  return result.Status();
}

[[noreturn]] void FailUnexpectedly(EFI_STATUS status, const char* file, int line);

// The value of a Result that the test cannot go on without.
template <class T>
T Must(Result<T> result, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (!result) FailUnexpectedly(result.error(), file, line);
  return *std::move(result);
}

}  // namespace lumvo::tests

#define EXPECT_OK(...) EXPECT_EQ(lumvo::tests::StatusOf(__VA_ARGS__), EFI_SUCCESS)
#define ASSERT_OK(...) ASSERT_EQ(lumvo::tests::StatusOf(__VA_ARGS__), EFI_SUCCESS)
#define EXPECT_STATUS(outcome, status) EXPECT_EQ(lumvo::tests::StatusOf(outcome), status)
