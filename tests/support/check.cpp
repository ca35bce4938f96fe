// Printing and converting for tests.
#include "tests/support/check.h"

#include <filesystem>
#include <stdexcept>

#include "base/print/format.h"

void PrintTo(EFI_STATUS status, std::ostream* stream) {
  *stream << lumvo::tests::Utf8(lumvo::FixedText<40>(u"%r", status));
}

void PrintTo(const EFI_GUID& guid, std::ostream* stream) {
  *stream << lumvo::tests::Utf8(lumvo::FixedText<40>(u"%g", guid));
}

namespace lumvo::tests {

std::string Utf8(Text text) {
  std::string utf8;
  for (const CHAR16 c : text) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
      continue;
    }
    if (c >= 0x800) utf8 += static_cast<char>(0xE0 | c >> 12);
    utf8 += static_cast<char>(c >= 0x800 ? 0x80 | (c >> 6 & 0x3F) : 0xC0 | c >> 6);
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  }
  return utf8;
}

std::u16string Ucs2(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).u16string();
}

void FailUnexpectedly(EFI_STATUS status, const char* file, int line) {
  throw std::runtime_error(std::string(file) + ":" + std::to_string(line) + ": " + testing::PrintToString(status));
}

}  // namespace lumvo::tests
