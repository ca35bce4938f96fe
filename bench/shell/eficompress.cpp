// What eficompress's two passes over 4 MiB of text cost, against gzip -6 on the same file.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/report.h"
#include "shell/commands/debug/files/compressor.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::bench {
namespace {

// Generates repeatable text, compresses it in memory with CompressBuffer and through a file with
// gzip, and reports the ratio of the median times. The last line may be cut short to reach the
// exact size.
std::string Text(size_t size) {
  std::string text;
  for (unsigned line = 0; text.size() < size; ++line) {
    text += "Line " + std::to_string(line) + ": the driver at " + std::to_string(line * 2654435761u % 100000) +
            " reported status " + std::to_string(line % 37) + " while the volume was mounted.\n";
  }
  text.resize(size);
  return text;
}

// As the command does it: a call that measures, then one that compresses.
void CompressTwice(const std::string& text) {
  const Bytes input(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  uint64_t size = 0;
  // Without an output buffer the call must fail with this status and leave the needed size behind,
  // which the vector below is made from.
  if (shell::commands::debug::files::CompressBuffer(input, nullptr, size) != EFI_BUFFER_TOO_SMALL) std::abort();
  std::vector<uint8_t> output(size);
  if (shell::commands::debug::files::CompressBuffer(input, output.data(), size) != EFI_SUCCESS) std::abort();
}

}  // namespace
}  // namespace lumvo::bench

int main() {
  using namespace lumvo::bench;
  lumvo::tests::Machine machine;  // For pool memory.
  const std::string text = Text(4 << 20);
  // The process ID in the name keeps runs at the same time from sharing a file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("lumvo-gzip-" + std::to_string(getpid()));
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // gzip reads the file.
  std::ofstream(file, std::ios::binary).write(text.data(), std::ssize(text));
  const std::string command = "gzip -6 -c " + file.string() + " >/dev/null";
  const double gzip = MedianOf([&] {
    return SecondsOf([&] {
      if (std::system(command.c_str()) != 0) std::abort();
    });
  });
  std::filesystem::remove(file);
  const double eficompress = MedianOf([&] { return SecondsOf([&] { CompressTwice(text); }); });
  Report("eficompress of 4 MiB of text, against gzip -6", eficompress / gzip, 6);
}
