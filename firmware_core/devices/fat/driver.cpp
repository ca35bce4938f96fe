// Mounts the FAT volume on a disk or partition, and offers it as a simple file system.
#include "firmware_core/devices/fat/driver.h"

#include "base/driver_model/controller_driver.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/fat/file_handle.h"

namespace lumvo::firmware_core::devices::fat {
namespace {

class FileSystem : public Controller<EFI_DISK_IO_PROTOCOL>,
                   public Implements<FileSystem, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "FATS"_signature;
  static constexpr const CHAR16* kDriverName = u"FAT File System Driver";

  explicit FileSystem(Binding binding)
      : Controller(std::move(binding)),
        Implements({EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION, Method<&FileSystem::OpenVolume>}) {}

  Result<void> Start(DevicePathView /*remaining*/) {
    volume_ = TRY(Volume::Mount(*TRY(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(Handle())), Held()));
    installed_ = TRY(InstalledProtocols::Install(Handle(), {Interface()}));
    return {};
  }

  Result<void> Stop() {
    TRY(installed_.Uninstall());
    const RaisedTpl exclusive(TPL_CALLBACK);
    for (FileHandle& handle : open_handles_) handle.Orphan();
    return {};
  }

  static const CHAR16* Name(EFI_HANDLE /*child*/) { return u"FAT File System"; }

 private:
  Result<void> OpenVolume(EFI_FILE_PROTOCOL*& root) {
    const RaisedTpl exclusive(TPL_CALLBACK);
    TRY(volume_->GetMedium().CheckPresent());
    root = TRY(MakeBox<FileHandle>(*volume_, open_handles_, volume_->Root(), /*writable=*/true)).Release()->Interface();
    return {};
  }

  Box<Volume> volume_;
  List<FileHandle> open_handles_;
  InstalledProtocols installed_;
};

}  // namespace

Result<void> InstallFatDriver(EFI_HANDLE image) { return InstallDriver<FileSystem>(image); }

}  // namespace lumvo::firmware_core::devices::fat
