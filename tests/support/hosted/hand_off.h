// What the PEI phase would leave a hosted machine: RAM, a firmware volume, and the hand-off blocks that describe them.
#pragma once

#include "tests/support/hosted/stand_in.h"
#include "uefi/pi/firmware_file.h"

namespace lumvo::tests {

struct VolumeFile {
  // An image that the build has made, as the list of the flash has it if it is there: "Shell".
  VolumeFile(const char* image_name);
  VolumeFile(const std::string& image_name) : VolumeFile(image_name.c_str()) {}

  // Any image; its headers say whether it is a driver.
  VolumeFile(std::string shown_name, const EFI_GUID& file_name, Blob image_file, Blob expression = {},
             bool a_priori = false)
      : name(std::move(shown_name)),
        guid(file_name),
        image(std::move(image_file)),
        dependency(std::move(expression)),
        first(a_priori) {}

  std::string name;
  EFI_GUID guid{};
  Blob image;
  Blob dependency;
  bool first = false;
  std::vector<Blob> raw_sections;
};

struct NamedHob {
  EFI_GUID name;
  Blob data;
};

class HandOff {
 public:
  HandOff(size_t memory_size, const std::vector<VolumeFile>& files, const std::vector<NamedHob>& hobs);
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;
  ~HandOff();

  void* HobList() const { return memory_.data(); }

 private:
  MutableBytes memory_;  // Below 4 GiB.
  Blob volume_;
};

}  // namespace lumvo::tests
