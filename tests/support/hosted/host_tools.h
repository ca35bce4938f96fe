// Runs the host's disk tools on an image.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

// A scratch folder in which the image is the file "disk".
class HostTools {
 public:
  explicit HostTools(const Blob& image);
  HostTools(const HostTools&) = delete;
  ~HostTools();

  // Gives what the shell command printed; the test fails if the command does.
  std::string Run(const std::string& command);

  Blob Image() const;

  // A file in the scratch folder, for the tools to copy.
  void Put(const std::string& name, const Blob& contents);

  // Everything on the volume as mtools reads it. A directory's path ends in a backslash.
  std::map<std::string, std::string> Tree();

 private:
  std::filesystem::path folder_;
};

// fsck.fat must have nothing to say.
void ExpectSoundVolume(const Blob& image);

}  // namespace lumvo::tests
