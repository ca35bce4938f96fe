// Whether the text editor's reading of a file into lines grows with the file alone.
#include "bench/report.h"
#include "shell/commands/debug/editors/text_line_store.h"
#include "tests/support/hosted/machine.h"

using namespace lumvo;
using namespace lumvo::shell::commands::debug::editors;

namespace {

// Decodes generated texts of 10,000 and 100,000 lines into a TextLineStore and reports the ratio
// of the median times. Each text is built before the clock starts.
std::string TextOfLines(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "line " + std::to_string(i) + " of a text that the editor loads\r\n";
  return text;
}

}  // namespace

int main() {
  tests::Machine machine({.console = false});
  const auto seconds_for = [](size_t lines) {
    const std::string text = TextOfLines(lines);
    const Bytes bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return bench::MedianOf([&] {
      return bench::SecondsOf([&] {
        const Result<TextLineStore> store = TextLineStore::Decode(bytes);
        // The text ends with a line break, and the empty line after it counts: 10,000 lines give
        // 10,001. A wrong count aborts, so a partial load cannot pass for a fast one.
        if (!store || store->LineCount() != lines + 1) std::abort();
      });
    });
  };
  const double ten_thousand = seconds_for(10'000);
  bench::Report("edit: loading a text of 100,000 lines against one of 10,000", seconds_for(100'000) / ten_thousand, 12);
}
