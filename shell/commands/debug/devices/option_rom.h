// The images of a PCI option ROM, one behind the other, each with its PCI data structure.
#pragma once

#include "base/containers/vector.h"

namespace lumvo::shell::commands::debug::devices {

struct RomDriverImage {
  size_t index;  // Of the ROM image that holds it, from 0.
  Bytes bytes;   // Within the ROM.
  bool compressed;
};

struct RomContents {
  Vector<RomDriverImage> drivers;
  std::optional<size_t> corrupt_image;  // The index of the image that lacks the ROM signature.
};

// The walk ends at the last image, at the ROM's end, or at an image whose sizes or structure are wrong. Only images
// that hold a boot-service or runtime driver are given; bounds are checked against what is left of the ROM.
Result<RomContents> WalkOptionRom(Bytes rom);

}  // namespace lumvo::shell::commands::debug::devices
