// Rewrites an image so that it can run where its file lies.
#pragma once

#include <string_view>

#include "tools/flash/volume_builder.h"

namespace lumvo::tools::flash {

// Its file offsets equal its addresses and nothing is left to be zeroed. It keeps its relocations unless it is fixed,
// which tells the loader to run it where it lies rather than copy it elsewhere.
class InPlaceImage {
 public:
  enum class Placement { kMovable, kFixed };

  // Throws unless the file is a well-formed image.
  InPlaceImage(Bytes file, uint64_t address, Placement placement = Placement::kMovable);

  Bytes Whole() const { return bytes_; }
  uint64_t EntryPoint() const { return entry_point_; }
  Bytes SectionNamed(std::string_view name) const;

 private:
  Blob bytes_;
  uint64_t entry_point_;
};

}  // namespace lumvo::tools::flash
