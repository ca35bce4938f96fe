// Random file operations on each type of FAT, against a plain model and the host's own tools.
#include <random>

#include "tests/support/check.h"
#include "tests/support/hosted/host_tools.h"

namespace lumvo::tests {
namespace {

// Runs 1500 random steps on a mounted FAT volume, repeats each in model_, a map from path to
// contents, and at the end has the host's tools compare the two. A path that ends in a backslash
// is a directory with empty contents; the root is not in the map. Step picks an operation, which
// acts through a freshly opened File, checks the status and then updates the model, so an
// operation that is refused must leave the model alone. A kind of volume pairs the formatting
// arguments with the block size of the disk.
struct VolumeKind {
  const char* name;
  size_t size;
  const char* arguments;
  uint32_t block_size;
};

class FatModel : public testing::TestWithParam<VolumeKind> {
 protected:
  size_t Below(size_t limit) { return random_() % limit; }

  // Directories include the root and so are never lacking, but with no file in the model the
  // answer is an empty string, which Step looks for.
  std::string SomePath(bool directory) {
    std::vector<std::string> paths;
    if (directory) paths.emplace_back("\\");
    for (const auto& [path, contents] : model_) {
      if (path.ends_with('\\') == directory) paths.push_back(path);
    }
    return paths.empty() ? "" : paths[Below(paths.size())];
  }

  // The growing number keeps names apart even though FAT ignores case: F7.TXT and f7.txt cannot
  // both come up.
  std::string NewPath() {
    const std::string number = std::to_string(++names_made_);
    const std::string names[] = {"F" + number + ".TXT",
                                 "f" + number + ".txt",
                                 "Mixed" + number,
                                 "a similar name " + number + ".data",
                                 "Ünï+cödé €" + number + ".tar.gz",
                                 "." + number,
                                 number + std::string(Below(90), 'x')};
    return SomePath(/*directory=*/true) + names[Below(std::size(names))];
  }

  File Open(const std::string& path, uint64_t mode = kReadWriteMode, uint64_t attributes = 0) {
    return Must(Must(File::OpenVolume(disk_.handle)).Open(Ucs2(path).c_str(), mode, attributes));
  }

  void Create(bool directory) {
    const std::string path = NewPath() + (directory ? "\\" : "");
    Open(path, kCreateMode, directory ? EFI_FILE_DIRECTORY : 0);
    model_[path];
  }

  // Some of the files are left open, so that later steps meet changes that are not on the disk yet.
  void Write(const std::string& path) {
    std::string& contents = model_[path];
    // May lie up to 699 bytes past the end. The resize below then fills the gap with zeros, and
    // the driver must do the same: 10 bytes at 500 in a file of 100 give 510 bytes, with zeros
    // from 100 to 499.
    const size_t position = Below(contents.size() + 700);
    std::string data(1 + Below(Below(3) == 0 ? 20'000 : 300), '\0');
    std::ranges::generate(data, [&] { return static_cast<char>(random_()); });
    File file = Open(path);
    ASSERT_OK(file.SetPosition(position));
    ASSERT_OK(file.Write(BytesOf(data)));
    contents.resize(std::max(contents.size(), position + data.size()));
    contents.replace(position, data.size(), data);
    // Half of the files go into one of four slots, which closes the file that was there.
    if (Below(2) == 0) left_open_[Below(left_open_.size())] = std::move(file);
  }

  void Resize(const std::string& path) {
    const File file = Open(path);
    FileInfo info = Must(file.Info());
    info->FileSize = Below(4) == 0 ? 0 : Below(15'000);
    ASSERT_OK(file.SetInfo(info));
    model_[path].resize(info->FileSize);
  }

  void Delete(const std::string& path) {
    // The map is sorted, so whatever a directory holds follows it directly; looking at the next
    // path tells whether it is empty.
    const auto next = model_.upper_bound(path);
    const bool refused =
        path == "\\" || (path.ends_with('\\') && next != model_.end() && next->first.starts_with(path));
    ASSERT_EQ(Open(path).Delete(), refused ? EFI_WARN_DELETE_FAILURE : EFI_SUCCESS) << path;
    if (!refused) model_.erase(path);
  }

  void Move(const std::string& path) {
    const bool directory = path.ends_with('\\');
    const std::string target = NewPath() + (directory ? "\\" : "");
    // A directory cannot move into itself. This covers the root too, since each target starts with
    // a backslash.
    const bool refused = directory && target.starts_with(path);
    const File file = Open(path);
    ASSERT_EQ(file.SetInfo(Must(FileInfo::Create(*Must(file.Info()), Ucs2(target)))).Status(),
              refused ? EFI_ACCESS_DENIED : EFI_SUCCESS);
    if (refused) return;
    std::map<std::string, std::string> moved;
    for (auto& [old_path, contents] : model_) {
      const bool goes = directory ? old_path.starts_with(path) : old_path == path;
      moved[goes ? target + old_path.substr(path.size()) : old_path] = std::move(contents);
    }
    model_ = std::move(moved);
  }

  void Remount() {
    ASSERT_OK(BootServices().DisconnectController(disk_.handle, nullptr, nullptr));
    ASSERT_OK(BootServices().ConnectController(disk_.handle, nullptr, nullptr, true));
  }

  void Step() {
    const std::string file = SomePath(/*directory=*/false);
    // With no file to work on, 0 leads to creating one. Otherwise the limits are percentages: 20
    // create a file, 4 a directory, 31 write, and 1 remounts.
    const size_t choice = file.empty() ? 0 : Below(100);
    if (choice < 24) return Create(/*directory=*/choice >= 20);
    if (choice < 55) return Write(file);
    if (choice < 63) return Resize(file);
    if (choice < 78) return Delete(choice < 74 ? file : SomePath(/*directory=*/true));
    if (choice < 88) return Move(choice < 85 ? file : SomePath(/*directory=*/true));
    if (choice < 99) return Check(file);
    Remount();
  }

  void Check(const std::string& path) { ASSERT_TRUE(AsAscii(Must(Open(path).ReadAll())) == model_[path]) << path; }

  Machine machine_{{.console = false}};
  FakeDisk& disk_ = machine_.AddDisk(EmptyFatVolume(GetParam().size, GetParam().arguments), GetParam().block_size);
  std::array<File, 4> left_open_;
  std::map<std::string, std::string> model_;
  // The seed is fixed for each kind, so a failing run can be repeated step by step.
  std::mt19937 random_{static_cast<uint32_t>(GetParam().size)};
  size_t names_made_ = 0;
};

TEST_P(FatModel, HostToolsFindWhatTheModelExpects) {
  // A failed ASSERT returns from its own method only, so the loop has to look for failures itself.
  for (int step = 0; step < 1500 && !HasFailure(); ++step) Step();
  // Closes the files first, so that their changes are on the disk before its bytes are read.
  left_open_ = {};
  ExpectSoundVolume(disk_.bytes);
  const auto tree = HostTools(disk_.bytes).Tree();
  // Equal sizes, together with the search below, rule out entries that the model does not know.
  EXPECT_EQ(tree.size(), model_.size());
  for (const auto& [path, contents] : model_) EXPECT_TRUE(tree.contains(path) && tree.at(path) == contents) << path;
}

INSTANTIATE_TEST_SUITE_P(, FatModel,
                         testing::Values(VolumeKind{"Fat12", 2 * kMiB, "-F 12 -s 1", 512},
                                         VolumeKind{"Fat16", 9 * kMiB, "-F 16 -s 2", 512},
                                         VolumeKind{"Fat32", 34 * kMiB, "-F 32 -s 1", 512},
                                         VolumeKind{"LargeSectors", 8 * kMiB, "-S 4096 -s 1 -f 1", 4096}),
                         [](const auto& kind) { return kind.param.name; });

}  // namespace
}  // namespace lumvo::tests
