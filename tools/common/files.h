// Files and byte strings for the build-time programs. Failures are exceptions, which RunTool reports.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "base/memory/bytes.h"

namespace lumvo::tools {

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(stream), {}};
}

// An output that stays the same keeps its time, so nothing is rebuilt because of it.
inline void WriteFileIfChanged(const std::filesystem::path& file, Bytes contents) {
  if (exists(file) && BytesEqual(ReadFile(file), contents)) return;
  create_directories(absolute(file).parent_path());
  std::ofstream stream(file, std::ios::binary);
  stream.write(reinterpret_cast<const char*>(contents.data()), std::ssize(contents));
  if (!stream.flush()) throw std::runtime_error("cannot write " + file.string());
}

// Each value is a record, or the elements of a view or container.
void Append(std::vector<uint8_t>& bytes, const auto&... values) { (bytes.append_range(BytesOf(values)), ...); }

}  // namespace lumvo::tools
