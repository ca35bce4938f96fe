// load: loads and starts drivers, and connects the controllers to them.
#include "shell/commands/files/commands.h"
#include "shell/lib/file_list.h"
#include "shell/lib/images.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-nc"}};

Result<void> ConnectEverything() {
  for (const EFI_HANDLE handle : TRY(ListAllHandles()))
    Ignore(BootServices().ConnectController(handle, nullptr, nullptr, true));
  return {};
}

bool IsDriver(const EFI_LOADED_IMAGE_PROTOCOL& image) {
  return image.ImageCodeType == EfiBootServicesCode || image.ImageCodeType == EfiRuntimeServicesCode;
}

Result<void> LoadOneDriverFile(Text name, bool connect) {
  const DevicePath path = TRY(GetDevicePathFromFilePathService(name));
  Result<LoadedImage> image = LoadedImage::Load(ImageHandle(), path);
  if (!image) return Fail(image.error(), kNotAnImage, name);
  const auto loaded = ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image->Handle());
  if (!loaded || !IsDriver(**loaded)) return Fail(EFI_INVALID_PARAMETER, kNotADriver, name);

  const void* base = (*loaded)->ImageBase;
  const EFI_STATUS status = image->Start();
  if (EFI_ERROR(status)) return Fail(status, kImageNotStarted, name, status);
  Print(kImageLoaded, name, base, status);
  return connect ? ConnectEverything() : EFI_SUCCESS;
}

Result<void> LoadCommandHandler(const Invocation& call) {
  Result<void> outcome;
  for (const Text pattern : call.Arguments()) {
    Result<FileList> matches = OpenFilesByPattern(pattern);
    if (!matches) {
      outcome = call.Fail(EFI_NOT_FOUND, kFileNotFound, pattern);
      continue;
    }
    // A new driver may take over the volume, so no file stays open.
    for (FileEntry& match : *matches) match.file = {};
    for (const FileEntry& match : *matches) {
      if (!LoadOneDriverFile(match.full_name, !call.HasFlag(u"-nc")) && outcome) outcome = EFI_DEVICE_ERROR;
    }
  }
  return outcome;
}

}  // namespace

constinit const Command kLoadCommand{u"load", LoadCommandHandler, kLoadManual, kFlags, AtLeast(1)};

}  // namespace lumvo::shell::commands::files
