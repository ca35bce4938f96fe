// Starts the drivers of the firmware volumes, each once.
#include "firmware_core/dxe/dispatcher.h"

#include "base/formats/dependency.h"
#include "base/image/image.h"
#include "base/memory/byte_reader.h"
#include "firmware_core/dxe/images.h"
#include "firmware_core/dxe/locate.h"
#include "firmware_core/dxe/volumes.h"

namespace lumvo::firmware_core::dxe {
namespace {

struct DriverFile {
  const Volume* volume;
  const FirmwareFile* file;
  bool tried = false;
};

constinit Vector<DriverFile> drivers;
constinit bool dispatching = false;

bool IsInstalled(const EFI_GUID& protocol) {
  void* interface = nullptr;
  return LocateProtocol(&protocol, nullptr, &interface) == EFI_SUCCESS;
}

// A driver without an expression needs just the standard services, which the a-priori drivers complete.
bool IsReady(const DriverFile& driver) {
  const auto expression = driver.volume->FindSection(*driver.file, EFI_SECTION_DXE_DEPEX);
  if (!expression) return expression.error() == EFI_NOT_FOUND;
  return EvaluateDependency(expression->data, [](const EFI_GUID& protocol) { return IsInstalled(protocol); });
}

// Says whether its entry point ran; what that answers is the driver's own affair.
bool Run(DriverFile& driver) {
  driver.tried = true;
  const auto path = driver.volume->PathOf(*driver.file);
  const auto file = driver.volume->FindSection(*driver.file, EFI_SECTION_PE32);
  EFI_HANDLE image = nullptr;
  if (!path || !file || EFI_ERROR(LoadVolumeImage(ImageHandle(), *path, file->data, &image))) return false;
  Ignore(StartImage(image, nullptr, nullptr));
  return true;
}

bool RunReadyDrivers() {
  bool ran = false;
  for (DriverFile& driver : drivers) {
    if (!driver.tried && IsReady(driver)) ran |= Run(driver);
  }
  return ran;
}

void RunListedDrivers(const Volume& volume, Bytes list) {
  for (ByteReader names(list); const auto name = names.Read<EFI_GUID>();) {
    const FirmwareFile* file = volume.FindFile(*name);
    DriverFile* driver = drivers.FindIf([file](const DriverFile& each) { return each.file == file; });
    if (driver != nullptr && !driver->tried) Run(*driver);
  }
}

}  // namespace

Result<void> DiscoverDrivers() {
  for (const Volume& volume : Volume::All()) {
    for (const FirmwareFile& file : volume.Files()) {
      if (file.type != EFI_FV_FILETYPE_DRIVER && file.type != EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER) continue;
      TRY(drivers.Append({&volume, &file}));
    }
  }
  return {};
}

void DispatchAPriori() {
  for (const Volume& volume : Volume::All()) {
    const FirmwareFile* file = volume.FindFile(EFI_APRIORI_GUID);
    if (file == nullptr) continue;
    if (const auto list = volume.FindSection(*file, EFI_SECTION_RAW)) RunListedDrivers(volume, list->data);
  }
}

EFI_STATUS Dispatch() {
  if (std::exchange(dispatching, true)) return EFI_ALREADY_STARTED;
  EFI_STATUS status = EFI_NOT_FOUND;
  while (RunReadyDrivers()) status = EFI_SUCCESS;
  dispatching = false;
  return status;
}

}  // namespace lumvo::firmware_core::dxe
