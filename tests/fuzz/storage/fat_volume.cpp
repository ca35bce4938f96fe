// Walks, reads and changes a damaged FAT volume. The input is its first sectors.
#include "tests/fuzz/fuzz.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

// Lays each input over one fake disk, connects it, changes files through whatever volume is found
// there, and disconnects it. The machine and the disk are static and serve every run, so a run
// first disconnects what an earlier one may have left. File operations may fail freely; what
// counts is that the boot sector stays as it was and that the pool returns to its earlier size.
constexpr size_t kDiskSize = 64 * kKiB;

// The recursion shares one budget by reference, so a damaged directory that holds itself still
// ends after 40 entries in all.
void Disturb(const File& directory, int& budget) {
  while (budget-- > 0) {
    const auto entry = directory.ReadEntry();
    if (!entry || !*entry) break;
    const FileInfo& info = **entry;
    if (info.Name() == u"." || info.Name() == u"..") continue;
    Result<File> file = directory.Open(info.Name(), kReadWriteMode);
    if (!file) continue;
    uint8_t buffer[1500]{};
    if (info.IsDirectory()) Disturb(*file, budget);
    Ignore(file->Read(buffer));
    Ignore(file->Write(buffer));
    EFI_FILE_INFO changed = *info;
    changed.FileSize /= 2;
    Ignore(file->SetInfo(Must(FileInfo::Create(changed, budget % 2 == 0 ? u"\\moved to the root" : u"NEAR"))));
    if (budget % 3 == 0) Ignore(file->Delete());
  }
  Ignore(directory.Open(u"a new directory", kCreateMode, EFI_FILE_DIRECTORY));
}

}  // namespace

FUZZ(input) {
  static Machine& machine = *new Machine({.console = false});
  static FakeDisk& disk = machine.AddDisk(Blob(kDiskSize));
  Ignore(BootServices().DisconnectController(disk.handle, nullptr, nullptr));
  // Measured while the disk is disconnected, so whatever connecting allocates has to be freed
  // again by the end.
  const size_t buffers = machine.PoolInUse();
  // A short input would otherwise leave sectors of the run before it behind.
  MemoryZero(disk.bytes);
  MemoryMove(disk.bytes, input.first(std::min(input.size(), kDiskSize)));
  Ignore(BootServices().ConnectController(disk.handle, nullptr, nullptr, true));

  if (const Result<File> root = File::OpenVolume(disk.handle)) {
    const Blob boot_sector = ToVector(Bytes(disk.bytes).first(512));
    int budget = 40;
    Disturb(*root, budget);
    Ignore(root->Info(EFI_FILE_SYSTEM_INFO::kGuid));
    Ignore(root->Flush());
    Require(BytesEqual(boot_sector, Bytes(disk.bytes).first(512)));
  }
  Ignore(BootServices().DisconnectController(disk.handle, nullptr, nullptr));
  Require(machine.PoolInUse() == buffers);
}

}  // namespace lumvo::tests
