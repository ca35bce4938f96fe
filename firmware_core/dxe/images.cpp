// The image services.
#include "firmware_core/dxe/images.h"

#include "base/device_path/files.h"
#include "base/device_path/handles.h"
#include "base/memory/byte_reader.h"
#include "base/services/protocol.h"
#include "firmware_core/dxe/image_checks.h"
#include "firmware_core/dxe/image_memory.h"
#include "firmware_core/dxe/open.h"
#include "firmware_core/dxe/platform.h"
#include "firmware_core/dxe/priority.h"
#include "firmware_core/dxe/tables.h"
#include "uefi/hii/packages.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::firmware_core::dxe {
namespace {

struct Image : ListNode<> {
  EFI_HANDLE Handle() const { return protocols.Handle(); }

  EFI_LOADED_IMAGE_PROTOCOL loaded{.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION};
  std::optional<DevicePath> path;
  ImageMemory memory;
  InstalledProtocols protocols;
  InstalledProtocols package_list;

  bool from_outside = false;  // Not from the firmware's own volumes.
  bool refused = false;       // Secure boot found no key that lets it in: it can only be unloaded.
  bool started = false;
  ExitPoint* exit_point = nullptr;  // While its entry point runs.
  CHAR16* exit_data = nullptr;
  size_t exit_data_size = 0;
};

constinit List<Image> images;
constinit Image* running = nullptr;  // The one that was started last, of those that have not returned.

Image* FindImage(EFI_HANDLE handle) {
  const Lock lock;
  return images.FindIf([handle](const Image& image) { return image.Handle() == handle; });
}

// The device is the nearest handle on the path, and the file's path is what is left.
Result<void> NoteOrigin(Image& image, DevicePathView path) {
  image.path = TRY(CloneDevicePath(path));
  const auto device = base::LocateDevicePath(EFI_DEVICE_PATH_PROTOCOL::kGuid, *image.path);
  image.loaded.DeviceHandle = device ? device->handle : nullptr;
  image.loaded.FilePath = device ? device->remaining.Raw() : image.path->Raw();
  return {};
}

// Those who get the list have only its own word for its length.
bool HoldsPackageList(Bytes resource) {
  const auto header = ReadAt<EFI_HII_PACKAGE_LIST_HEADER>(resource, 0);
  return header && header->PackageLength <= resource.size();
}

Result<EFI_HANDLE> Publish(Box<Image> image, EFI_HANDLE parent, MutableBytes memory) {
  image->loaded.ParentHandle = parent;
  image->loaded.SystemTable = &SystemTable();
  image->loaded.ImageBase = memory.data();
  image->loaded.ImageSize = memory.size();
  image->loaded.ImageCodeType = image->memory.code_type;
  image->loaded.ImageDataType = image->memory.data_type;

  const Lock lock;  // Those who watch for new images find this one complete.
  const ProtocolInterface path{EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID, image->path ? image->path->Raw() : nullptr};
  image->protocols = TRY(InstalledProtocols::Install(nullptr, {&image->loaded, path}));
  if (const Bytes resource = image->memory.image.hii_resource; HoldsPackageList(resource)) {
    const ProtocolInterface list{EFI_HII_PACKAGE_LIST_PROTOCOL::kGuid, resource.data()};
    image->package_list = TRY(InstalledProtocols::Install(image->Handle(), {list}));
  }
  if (image->memory.runtime_entry) RuntimeRegistry().images.PushBack(*image->memory.runtime_entry);
  images.PushBack(*image);
  return image.Release()->Handle();
}

// An image whose protocols somebody will not let go of has to stay in memory.
void Discard(Image& image) {
  CloseAllOpensOf(image.Handle());
  if (!image.package_list.Uninstall() || !image.protocols.Uninstall()) return;
  const Lock lock;
  Box<Image>::Adopt(&image).Reset();
}

// An image from outside the firmware's volumes is checked once it is known to be one; EFI_ACCESS_DENIED leaves no
// image, EFI_SECURITY_VIOLATION one that is marked refused.
// The dispatcher's images come from its own volumes already, so it need not have them compared again.
Result<Box<Image>> Load(bool boot_policy, const EFI_DEVICE_PATH_PROTOCOL* raw_path, Bytes source,
                        bool known_own = false) {
  Box<Image> image = TRY(MakeBox<Image>());
  if (raw_path != nullptr) TRY(NoteOrigin(*image, TRY(DevicePathView::From(raw_path))));
  image->from_outside =
      !known_own && !IsFromOwnVolume(image->path ? std::optional<DevicePathView>(*image->path) : std::nullopt, source);
  Buffer file;
  if (source.data() == nullptr) {
    if (!image->path) return EFI_NOT_FOUND;
    file = TRY(ReadFileByDevicePath(*image->path, boot_policy));
    source = file;
  }
  if (source.empty()) return EFI_LOAD_ERROR;
  image->memory = TRY(ImageMemory::Load(source));
  Buffer authority;
  if (image->from_outside) {
    const EFI_STATUS verdict = CheckOutsideImage(source, authority);
    if (verdict == EFI_SECURITY_VIOLATION) {
      image->refused = true;
    } else if (EFI_ERROR(verdict)) {
      return verdict;
    }
  }
  if (image->from_outside && !image->refused && HasOutsideImageWatcher()) {
    TellOutsideImageWatcher({.file = source,
                             .path = image->path ? std::optional<DevicePathView>(*image->path) : std::nullopt,
                             .memory = image->memory.image.memory,
                             .linked_address = image->memory.linked_address,
                             .is_application = image->memory.is_application,
                             .is_runtime_driver = image->memory.code_type == EfiRuntimeServicesCode,
                             .authority = authority});
  }
  return image;
}

EFI_STATUS Enter(Image& image) {
  image.started = true;
  Image* const caller = std::exchange(running, &image);
  const EFI_TPL tpl = CurrentTpl();
  const auto entry = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(image.memory.image.EntryPoint());
  const EFI_STATUS status = platform->EnterImage(entry, image.Handle(), &SystemTable(), image.exit_point);
  image.exit_point = nullptr;
  running = caller;
  RestoreTpl(tpl);  // It may have called Exit from a notification.
  return status;
}

EFI_STATUS PublishLoaded(Result<Box<Image>> loaded, EFI_HANDLE parent, EFI_HANDLE* handle) {
  Box<Image> image = TRY(std::move(loaded));
  const MutableBytes memory = image->memory.image.memory;
  const bool refused = image->refused;
  *handle = TRY(Publish(std::move(image), parent, memory));
  return refused ? EFI_SECURITY_VIOLATION : EFI_SUCCESS;
}

}  // namespace

EFI_STATUS LoadImage(BOOLEAN boot_policy, EFI_HANDLE parent, const EFI_DEVICE_PATH_PROTOCOL* path, const void* source,
                     size_t source_size, EFI_HANDLE* handle) {
  if (handle == nullptr || FindImage(parent) == nullptr) return EFI_INVALID_PARAMETER;
  return PublishLoaded(Load(boot_policy, path, source == nullptr ? Bytes() : BytesAt(source, source_size)), parent,
                       handle);
}

EFI_STATUS LoadVolumeImage(EFI_HANDLE parent, DevicePathView path, Bytes file, EFI_HANDLE* handle) {
  if (handle == nullptr || FindImage(parent) == nullptr || file.empty()) return EFI_INVALID_PARAMETER;
  return PublishLoaded(Load(false, path.Raw(), file, true), parent, handle);
}

EFI_STATUS StartImage(EFI_HANDLE handle, size_t* exit_data_size, CHAR16** exit_data) {
  Image* image = FindImage(handle);
  if (image == nullptr || image->started) return EFI_INVALID_PARAMETER;
  if (image->refused) return EFI_SECURITY_VIOLATION;
  if (image->from_outside) LockModeSwitches();
  const EFI_STATUS status = Enter(*image);
  if (exit_data_size != nullptr && exit_data != nullptr) {
    *exit_data_size = image->exit_data_size;
    *exit_data = image->exit_data;
  } else {
    PoolRelease(image->exit_data);
  }
  if (image->memory.is_application || EFI_ERROR(status)) Discard(*image);
  return status;
}

EFI_STATUS Exit(EFI_HANDLE handle, EFI_STATUS status, size_t exit_data_size, CHAR16* exit_data) {
  Image* image = FindImage(handle);
  if (image == nullptr) return EFI_INVALID_PARAMETER;
  if (!image->started) return UnloadImage(handle);
  if (image != running) return EFI_INVALID_PARAMETER;
  // A copy, since the data need not outlive the image.
  if (exit_data != nullptr && exit_data_size != 0) {
    image->exit_data = static_cast<CHAR16*>(PoolAllocCopy(BytesAt(exit_data, exit_data_size)));
    image->exit_data_size = image->exit_data == nullptr ? 0 : exit_data_size;
  }
  platform->LeaveImage(image->exit_point, status);
}

EFI_STATUS UnloadImage(EFI_HANDLE handle) {
  Image* image = FindImage(handle);
  if (image == nullptr) return EFI_INVALID_PARAMETER;
  if (image->started) {
    if (image->loaded.Unload == nullptr || image->exit_point != nullptr) return EFI_UNSUPPORTED;
    TRY(image->loaded.Unload(handle));
  }
  Discard(*image);
  return EFI_SUCCESS;
}

Result<EFI_HANDLE> AddResidentImage(EFI_HANDLE parent, DevicePathView path, MutableBytes memory) {
  Box<Image> image = TRY(MakeBox<Image>());
  image->started = true;
  TRY(NoteOrigin(*image, path));
  return Publish(std::move(image), parent, memory);
}

}  // namespace lumvo::firmware_core::dxe
