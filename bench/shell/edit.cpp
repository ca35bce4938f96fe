// How loading a text in edit grows with its lines: 100,000 of them against 10,000.
#include <string>

#include "bench/report.h"
#include "shell/commands/debug/editors/text_document.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::bench {
namespace {

// Builds texts of two sizes, times how long TextDocument takes to decode each, and reports the
// ratio. The text is the same on every run, and every third line ends in a bare line feed, so the
// decoder meets both line endings.
std::string Text(unsigned lines) {
  std::string text;
  for (unsigned line = 0; line < lines; ++line) {
    text += "Line " + std::to_string(line) + ": the volume at " + std::to_string(line * 2654435761u % 100000) +
            " was mounted with status " + std::to_string(line % 37) + (line % 3 == 0 ? ".\n" : ".\r\n");
  }
  return text;
}

double SecondsToLoad(const std::string& text) {
  return MedianOf([&] {
    return SecondsOf([&] {
      // The document dies inside the timed work, so freeing it counts too. A failed decode aborts,
      // since its short time would pass for speed.
      const auto document = shell::commands::debug::editors::TextDocument::Decode(
          Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
      if (!document.has_value()) std::abort();
    });
  });
}

}  // namespace
}  // namespace lumvo::bench

int main() {
  using namespace lumvo::bench;
  lumvo::tests::Machine machine;  // For pool memory.
  const double small = SecondsToLoad(Text(10'000));
  const double large = SecondsToLoad(Text(100'000));
  Report("loading 100,000 lines in edit, against 10,000", large / small, 12);
}
