// Makes the contents of the read-only flash unit; firmware_core/reset/flash_map.h draws it.
#pragma once

#include "firmware_core/reset/flash_map.h"
#include "tools/flash/flash_list.h"

namespace lumvo::tools::flash {

class Packer {
 public:
  // Images and raw files are taken from the first of the folders that has them.
  Packer(const FlashList& list, std::vector<std::filesystem::path> folders)
      : entries_(list.Entries()), folders_(std::move(folders)) {}

  // Throws when something is missing or does not fit.
  Blob CodeFlash();

 private:
  Blob ReadInput(const std::string& name) const;
  Blob ReadImage(const Entry& entry) const { return ReadInput(entry.name + ".efi"); }
  Blob LeadingSections(const Entry& entry) const;

  Blob PeiVolume(const std::string& name, uint64_t address);
  void AddPeiFile(VolumeBuilder& volume, uint64_t address, const Entry& entry);
  Blob DxeVolume() const;
  void AddDxeFile(VolumeBuilder& volume, const Entry& entry) const;

  std::vector<Entry> entries_;
  std::vector<std::filesystem::path> folders_;
  firmware_core::reset::FlashMap map_{};
  Blob reset_vector_;
};

}  // namespace lumvo::tools::flash
