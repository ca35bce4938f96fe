// The scratch folder of the host's disk tools.
#include "tests/support/hosted/host_tools.h"

#include <fstream>

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

// Works on a disk image with the host's own programs: the constructor writes it as the file disk
// in a fresh folder, Run executes shell commands there, and Image and Tree read the results back.
// Each Run overwrites the captured output, and the folder goes away with the object.
std::string Slurp(const std::filesystem::path& path) {
  std::string contents(std::filesystem::file_size(path), '\0');
  std::ifstream(path, std::ios::binary).read(contents.data(), std::ssize(contents));
  return contents;
}

}  // namespace

HostTools::HostTools(const Blob& image) {
  std::string name = std::filesystem::temp_directory_path() / "lumvo-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable string.
  folder_ = mkdtemp(name.data());
  std::ofstream(folder_ / "disk", std::ios::binary).write(AsAscii(image).data(), std::ssize(image));
}

HostTools::~HostTools() { std::filesystem::remove_all(folder_); }

std::string HostTools::Run(const std::string& command) {
  // The fixed locale and time zone keep the output alike on every host, and a tool that asks a
  // question reads end of file instead of waiting.
  const std::string script = "export PATH=$PATH:/usr/sbin:/sbin LC_ALL=C.UTF-8 TZ=UTC; set -e; cd " + folder_.string() +
                             "; (" + command + ") </dev/null >output 2>&1";
  const int status = std::system(script.c_str());
  const std::string output = Slurp(folder_ / "output");
  EXPECT_EQ(status, 0) << command << "\n" << output;
  return output;
}

void HostTools::Put(const std::string& name, const Blob& contents) {
  std::ofstream(folder_ / name, std::ios::binary).write(AsAscii(contents).data(), std::ssize(contents));
}

Blob HostTools::Image() const { return ToVector(BytesOf(Slurp(folder_ / "disk"))); }

std::map<std::string, std::string> HostTools::Tree() {
  // mkdir fails if the folder exists, so Tree is good for one call per object.
  Run("mkdir tree; mcopy -s -i disk '::*' tree");
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "tree")) {
    std::string path = "/" + entry.path().lexically_relative(folder_ / "tree").string();
    std::ranges::replace(path, '/', '\\');
    // A directory's key ends in a backslash and has empty contents, as in \EFI\BOOT\, which tells
    // it from an empty file.
    tree[entry.is_directory() ? path + "\\" : path] = entry.is_directory() ? "" : Slurp(entry.path());
  }
  return tree;
}

void ExpectSoundVolume(const Blob& image) {
  const std::string report = HostTools(image).Run("fsck.fat -n disk");
  EXPECT_EQ(std::ranges::count(report, '\n'), 2) << report;  // Its version and its summary.
}

}  // namespace lumvo::tests
