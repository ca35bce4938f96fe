// loadpcirom: loads and starts the drivers that PCI option-ROM files hold, then connects every controller again.
#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "shell/commands/debug/devices/commands.h"
#include "shell/commands/debug/devices/option_rom.h"
#include "shell/lib/break.h"
#include "shell/lib/file_list.h"
#include "shell/lib/inspector/handles.h"
#include "uefi/protocol/decompress.h"

namespace lumvo::shell::commands::debug::devices {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-nc"}};
constexpr size_t kLongestImageName = 280;

// Nothing when the image cannot be expanded; the driver is then passed over.
std::optional<Buffer> Decompressed(Bytes compressed) {
  auto* decompress = LocateProtocol<EFI_DECOMPRESS_PROTOCOL>().value_or(nullptr);
  if (decompress == nullptr || compressed.size() > UINT32_MAX) return std::nullopt;
  const auto size = static_cast<uint32_t>(compressed.size());
  uint32_t destination_size = 0;
  uint32_t scratch_size = 0;
  if (EFI_ERROR(decompress->GetInfo(decompress, compressed.data(), size, &destination_size, &scratch_size))) {
    return std::nullopt;
  }
  Result<Buffer> destination = Buffer::OfSize(destination_size);
  Result<Buffer> scratch = Buffer::OfSize(scratch_size);
  if (!destination || !scratch ||
      EFI_ERROR(decompress->Decompress(decompress, compressed.data(), size, destination->data(), destination_size,
                                       scratch->data(), scratch_size))) {
    return std::nullopt;
  }
  return std::move(*destination);
}

Result<void> StartDriver(const Invocation& call, TerminatedText file_name, size_t index, Bytes image) {
  TextBuilder name;
  name.AppendFormat(u"%s[%d]", file_name, index);
  String image_name = TRY(name.Finish());
  image_name.Truncate(kLongestImageName);
  const DevicePath path = TRY(BuildPathToFile(nullptr, image_name));
  EFI_HANDLE handle = nullptr;
  const EFI_STATUS loaded = BootServices().LoadImage(true, ImageHandle(), path.Raw(),
                                                     const_cast<uint8_t*>(image.data()), image.size(), &handle);
  if (EFI_ERROR(loaded)) {
    if (loaded == EFI_SECURITY_VIOLATION && handle != nullptr) Ignore(BootServices().UnloadImage(handle));
    return call.Fail(loaded, kImageNotLoaded, file_name, index);
  }
  const EFI_STATUS started = BootServices().StartImage(handle, nullptr, nullptr);
  if (EFI_ERROR(started)) return call.Fail(started, kImageNotStarted, file_name, index);
  return {};
}

// The status of the last driver started, or EFI_NOT_FOUND when none was.
EFI_STATUS LoadPciRomImages(const Invocation& call, Bytes rom, TerminatedText file_name) {
  const Result<RomContents> contents = WalkOptionRom(rom);
  if (!contents) return contents.error();
  EFI_STATUS status = EFI_NOT_FOUND;
  for (const RomDriverImage& driver : contents->drivers) {
    std::optional<Buffer> expanded;
    if (driver.compressed && !(expanded = Decompressed(driver.bytes))) continue;
    if (StartDriver(call, file_name, driver.index, expanded ? Bytes(*expanded) : driver.bytes)) status = EFI_SUCCESS;
  }
  if (contents->corrupt_image) Print(kCorruptImage, call.Name(), file_name, *contents->corrupt_image);
  return status;
}

Result<FileList> OpenRomFiles(const Invocation& call) {
  FileList files;
  for (const TerminatedText pattern : call.Arguments()) {
    if (!OpenFilesByPattern(pattern, kReadWriteMode, files)) {
      return call.Fail(EFI_ACCESS_DENIED, kCannotOpenFile, pattern);
    }
  }
  if (files.empty()) return call.Fail(EFI_NOT_FOUND, kFileNotSpecified);
  return files;
}

// The status of a file that could not be loaded; its message has been printed.
EFI_STATUS LoadRomFile(const Invocation& call, const FileEntry& entry) {
  if (EFI_ERROR(entry.status)) return call.Fail(EFI_INVALID_PARAMETER, kCannotOpenFile, entry.full_name);
  if (entry.IsDirectory()) return call.Fail(EFI_INVALID_PARAMETER, kDirectoriesNotPermitted, entry.full_name);
  const Result<Buffer> rom = entry.file.ReadAll();
  if (rom.Status() == EFI_OUT_OF_RESOURCES) return call.Fail(EFI_OUT_OF_RESOURCES, kOutOfMemory);
  if (!rom) return call.Fail(EFI_INVALID_PARAMETER, kReadFileError, entry.full_name);
  const EFI_STATUS loaded = LoadPciRomImages(call, *rom, entry.FileName());
  Print(kLoadResult, entry.FileName(), loaded);
  return loaded;
}

void ConnectAllControllers() {
  for (const EFI_HANDLE handle : ListHandlesByProtocol(nullptr).value_or(HandleList())) {
    if (IsBreakRequested()) return;
    Ignore(BootServices().ConnectController(handle, nullptr, nullptr, true));
  }
}

Result<void> LoadpciromCommandHandler(const Invocation& call) {
  EFI_STATUS status = EFI_SUCCESS;
  {
    const FileList files = TRY(OpenRomFiles(call));
    for (const FileEntry& entry : files) {
      if (IsBreakRequested()) break;
      // A failed load does not stop the others; the first failure is the command's status.
      const EFI_STATUS loaded = LoadRomFile(call, entry);
      if (!EFI_ERROR(status)) status = loaded;
    }
  }
  if (!call.HasFlag(u"-nc")) ConnectAllControllers();
  return status;
}

}  // namespace

constinit const Command kLoadpciromCommand{.name = u"loadpcirom",
                                           .handler = LoadpciromCommandHandler,
                                           .manual = kLoadpciromManual,
                                           .flags = kFlags,
                                           .arguments = AtLeast(1)};

}  // namespace lumvo::shell::commands::debug::devices
