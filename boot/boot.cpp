// Stores the option if it is new, sets BootCurrent, announces ready-to-boot, then finds the file that the option
// leads to and starts it as an application under a watchdog.
#include "boot/boot.h"

#include "base/device_path/files.h"
#include "base/memory/byte_reader.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "boot/automatic_options.h"
#include "boot/connect.h"
#include "boot/expand_path.h"
#include "boot/global_variables.h"
#include "boot/health_repair.h"
#include "boot/load_file.h"
#include "boot/memory_types.h"
#include "boot/option_store.h"
#include "boot/paths.h"
#include "boot/status_codes.h"
#include "uefi/industry/pe_image.h"
#include "uefi/lumvo/boot_logo.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::boot {
namespace {

constexpr size_t kWatchdogSeconds = 300;
constexpr uint32_t kFirstRevisionWithEventGroups = 2 << 16;

// Magic and Subsystem lie at the same places in the optional header of a 32-bit image.
struct [[gnu::packed]] PeHeaders {
  uint32_t signature;
  EFI_IMAGE_FILE_HEADER file;
  EFI_IMAGE_OPTIONAL_HEADER64 optional;
  EFI_IMAGE_DATA_DIRECTORY directories[EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES];
};
static_assert(sizeof(PeHeaders) == 264);

// Whether it is for this processor is left to LoadImage.
bool IsApplicationImage(Bytes file) {
  const auto stub = ReadAt<EFI_IMAGE_DOS_HEADER>(file, 0);
  if (!stub || stub->e_magic != EFI_IMAGE_DOS_SIGNATURE) return false;
  const auto headers = ReadAt<PeHeaders>(file, stub->e_lfanew);
  if (!headers || headers->signature != EFI_IMAGE_NT_SIGNATURE) return false;
  const uint16_t magic = headers->optional.Magic;
  return (magic == EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC || magic == EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC) &&
         headers->optional.Subsystem == EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION;
}

bool IsStoredUnderItsNumber(const LoadOptionRecord& option) {
  if (option.number >= kLoadOptionNumberUnassigned) return false;
  const auto stored = ReadLoadOptionVariable(option.kind, static_cast<uint16_t>(option.number));
  return stored && stored->attributes == option.attributes && AreEqualLoadOptions(*stored, option);
}

Result<uint16_t> FindOrStoreOption(const LoadOptionRecord& option) {
  if (IsStoredUnderItsNumber(option)) return static_cast<uint16_t>(option.number);
  const auto stored = TRY(ReadAllBootOptions());
  if (const auto index = IndexOfEqualLoadOption(option, stored)) return static_cast<uint16_t>(stored[*index].number);

  const uint16_t number = TRY(LowestUnusedOptionNumber(option.kind, &option));
  const auto numbered = TRY(InitLoadOptionRecord(number, option.kind, option.attributes, option.description.View(),
                                                 option.file_path, option.optional_data));
  TRY(WriteLoadOptionVariable(numbered));
  return number;
}

void AnnounceReadyToBoot() {
  if (SystemTable().Hdr.Revision >= kFirstRevisionWithEventGroups) {
    Ignore(SignalEventGroup(EFI_EVENT_GROUP_READY_TO_BOOT));
  }
  Ignore(SignalEventGroup(EFI_EVENT_GROUP_AFTER_READY_TO_BOOT));
  SendProgressCode(EFI_SW_DXE_BS_PC_READY_TO_BOOT_EVENT);
}

struct BootFile {
  DevicePath path;
  Buffer contents;
};

Result<BootFile> ReadBootFile(DevicePathView path) {
  Buffer contents = TRY(ReadFileByDevicePath(path, /*boot_policy=*/true));
  if (!IsApplicationImage(contents)) return EFI_NOT_FOUND;
  DevicePath own_path = TRY(CloneDevicePath(path));
  return BootFile{std::move(own_path), std::move(contents)};
}

Result<BootFile> FindBootFile(DevicePathView option_path) {
  Ignore(ConnectByDevicePath(option_path));
  Result<BootFile> file = EFI_NOT_FOUND;
  const bool found = ExpandBootDevicePath(option_path, [&file](DevicePathView candidate) {
    file = ReadBootFile(candidate);
    if (!file) ReleaseRamDiskUnder(candidate);
    return file.has_value();
  });
  if (!found) return EFI_NOT_FOUND;
  return file;
}

// The contents are freed on the way, so that the image finds that memory free.
Result<EFI_HANDLE> LoadBootImage(DevicePathView path, Buffer contents) {
  SendProgressCode(kAboutToLoadImage);
  EFI_HANDLE image = nullptr;
  const EFI_STATUS status =
      BootServices().LoadImage(true, ImageHandle(), path.Raw(), contents.data(), contents.size(), &image);
  // An image that may not be started is loaded all the same.
  if (status == EFI_SECURITY_VIOLATION) Ignore(BootServices().UnloadImage(image));
  TRY(status);
  return image;
}

EFI_STATUS StartBootImage(EFI_HANDLE image, LoadOptionRecord& option) {
  if (const auto loaded = ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image)) {
    (*loaded)->ParentHandle = nullptr;  // The mark of an image that the boot manager started.
    if (!IsAutomaticOption(option)) {
      (*loaded)->LoadOptions = option.optional_data.data();
      (*loaded)->LoadOptionsSize = static_cast<uint32_t>(option.optional_data.size());
    }
  }
  Ignore(BootServices().SetWatchdogTimer(kWatchdogSeconds, 0, 0, nullptr));
  SendProgressCode(kAboutToStartImage);
  size_t exit_data_size = 0;
  CHAR16* exit_data = nullptr;
  const EFI_STATUS status = BootServices().StartImage(image, &exit_data_size, &exit_data);
  option.exit_data = Buffer::Adopt(reinterpret_cast<uint8_t*>(exit_data), exit_data_size);
  return status;
}

EFI_STATUS ReportLoadFailure(EFI_STATUS failure) {
  SignalBootImageError(EFI_SW_DXE_BS_EC_BOOT_OPTION_LOAD_ERROR, failure);
  return failure;
}

EFI_STATUS LoadAndStart(LoadOptionRecord& option) {
  auto file = FindBootFile(option.file_path);
  if (!file) return ReportLoadFailure(file.error());
  const auto ram_disk = RamDiskPathOfLoadFile(file->path);
  const auto image = LoadBootImage(file->path, std::move(file->contents));
  const EFI_STATUS status = image ? StartBootImage(*image, option) : image.error();
  if (ram_disk) ReleaseRamDisk(*ram_disk);
  if (!image) return ReportLoadFailure(status);

  if (EFI_ERROR(status)) SignalBootImageError(EFI_SW_DXE_BS_EC_BOOT_OPTION_FAILED, status);
  Ignore(BootServices().SetWatchdogTimer(0, 0, 0, nullptr));
  RemoveBootLogo();
  Ignore(DeleteGlobalVariable(kBootCurrentVariable));
  return status;
}

EFI_STATUS Boot(LoadOptionRecord& option) {
  if (option.kind != LoadOptionKind::kBoot || option.file_path.View().empty()) return EFI_INVALID_PARAMETER;
  const uint16_t number = TRY(FindOrStoreOption(option));
  SetVariableReportingFailure(kBootCurrentVariable, EFI_GLOBAL_VARIABLE, kVolatileVariable, BytesOf(number));

  const DevicePathView path = option.file_path;
  if (!IsOwnAppFilePath(path)) {
    AnnounceReadyToBoot();
    RunDriverHealthRepairs();
  }
  UpdateMemoryTypeInformation();
  if (!path.empty() && path.First().Type() == BBS_DEVICE_PATH) return EFI_UNSUPPORTED;
  return LoadAndStart(option);
}

}  // namespace

void BootLoadOption(LoadOptionRecord& option) { option.status = Boot(option); }

void RemoveBootLogo() {
  if (auto* logo = FindProtocolInterface<BootLogoService>()) Ignore(logo->SetBootLogo(logo, nullptr, 0, 0, 0, 0));
}

}  // namespace lumvo::boot
