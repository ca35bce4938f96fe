// Reads the lists of what a flash holds. firmware_core/flash.list says how they are written.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tools/flash/volume_builder.h"

namespace lumvo::tools::flash {

struct Entry {
  EFI_FV_FILETYPE type;
  std::string name;  // Of the image, or of the nested volume.
  EFI_GUID file_name;
  bool first = false;
  Blob dependency;            // Empty without `needs`.
  bool needs_memory = false;  // It can be dispatched only once permanent memory is installed.
  std::vector<std::string> raw_files;
  std::string parent;  // The nested volume that holds it, if one does.
};

class FlashList {
 public:
  // Adds a list to those read before; throws at a line that makes no sense.
  void Read(const std::filesystem::path& path);

  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  void ReadLine(const std::string& line);
  void ReadOption(Entry& entry, const std::string& option) const;
  void Add(Entry entry);
  EFI_GUID Guid(const std::string& text) const;
  Blob Dependency(const std::string& text) const;

  std::map<std::string, EFI_GUID> named_guids_;
  std::vector<Entry> entries_;
};

// The GUID for something that nobody looks up: the same for the same name, and different for different ones.
EFI_GUID GuidFromName(const std::string& name);

}  // namespace lumvo::tools::flash
