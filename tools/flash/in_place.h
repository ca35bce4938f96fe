// Rewrites an image so that it can run where its file lies.
#pragma once

#include <string_view>

#include "tools/flash/volume_builder.h"

namespace lumvo::tools::flash {

// Its file offsets equal its addresses, nothing is left to be zeroed, and it keeps its relocations.
class InPlaceImage {
 public:
  // Throws unless the file is a well-formed image.
  InPlaceImage(Bytes file, uint64_t address);

  Bytes Whole() const { return bytes_; }
  uint64_t EntryPoint() const { return entry_point_; }
  Bytes SectionNamed(std::string_view name) const;

 private:
  Blob bytes_;
  uint64_t entry_point_;
};

}  // namespace lumvo::tools::flash
