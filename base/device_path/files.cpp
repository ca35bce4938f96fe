// Reads a named file from wherever its path leads: a firmware volume, a simple file system or a load-file protocol.
#include "base/device_path/files.h"

#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "uefi/protocol/firmware_volume2.h"
#include "uefi/protocol/load_file.h"

namespace lumvo::inline base {
namespace {

Result<Buffer> ReadFromFirmwareVolume(DevicePathView path) {
  const auto [handle, remaining] = TRY(LocateDevicePath(EFI_FIRMWARE_VOLUME2_PROTOCOL::kGuid, path));
  const auto* node = remaining.empty() ? nullptr : remaining.First().As<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH>();
  if (node == nullptr) return EFI_NOT_FOUND;
  auto* volume = TRY(ProtocolOn<EFI_FIRMWARE_VOLUME2_PROTOCOL>(handle));

  const EFI_GUID name = node->FvFileName;
  void* contents = nullptr;
  size_t size = 0;
  uint32_t authentication = 0;
  if (EFI_ERROR(volume->ReadSection(volume, &name, EFI_SECTION_PE32, 0, &contents, &size, &authentication))) {
    EFI_FV_FILETYPE type{};
    EFI_FV_FILE_ATTRIBUTES attributes{};
    TRY(volume->ReadFile(volume, &name, &contents, &size, &type, &attributes, &authentication));
  }
  return Buffer::Adopt(static_cast<uint8_t*>(contents), size);
}

Result<Buffer> ReadFromFileSystem(DevicePathView path) {
  const File file = TRY(OpenFileByDevicePath(path));
  const FileInfo info = TRY(file.Info());
  if (info.IsDirectory()) return EFI_NOT_FOUND;
  return file.ReadOpened(info->FileSize);
}

template <class LoadFile>
Result<Buffer> ReadFromLoadFile(DevicePathView path, bool boot_policy) {
  const PathMatch match = TRY(LocateDevicePath(LoadFile::kGuid, path));
  auto* loader = TRY(ProtocolOn<LoadFile>(match.handle));
  Buffer contents = TRY(QueryIntoBuffer([&](size_t* size, void* buffer) {
    return loader->LoadFile(loader, match.remaining.Raw(), boot_policy, size, buffer);
  }));
  if (contents.empty()) return EFI_NOT_FOUND;
  return contents;
}

}  // namespace

Result<File> OpenFileByDevicePath(DevicePathView path) {
  const auto [device, names] = TRY(LocateDevicePath(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, path));
  File file = TRY(File::OpenVolume(device));
  for (const DevicePathNode node : names) {
    if (!node.Is<FILEPATH_DEVICE_PATH>()) return EFI_NOT_FOUND;
    const String name = TRY(String::FromBytes(node.Tail()));
    file = TRY(file.Open(name));
  }
  return file;
}

Result<Buffer> ReadFileByDevicePath(DevicePathView path, bool boot_policy) {
  // "Not here" says less than any other failure, and so does not replace one.
  Result<Buffer> contents = ReadFromFirmwareVolume(path);
  const auto otherwise = [&contents](Result<Buffer> next) {
    if (next || contents.error() == EFI_NOT_FOUND) contents = std::move(next);
  };
  if (!contents) otherwise(ReadFromFileSystem(path));
  if (!contents && !boot_policy) otherwise(ReadFromLoadFile<EFI_LOAD_FILE2_PROTOCOL>(path, boot_policy));
  if (!contents) otherwise(ReadFromLoadFile<EFI_LOAD_FILE_PROTOCOL>(path, boot_policy));
  return contents;
}

}  // namespace lumvo::inline base
