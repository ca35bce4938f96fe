// Looks for manual pages in string packages, drivers, files and images.
#include "shell/lib/help.h"

#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "shell/lib/collation.h"
#include "shell/lib/files.h"
#include "shell/lib/images.h"
#include "shell/lib/paths.h"
#include "shell/lib/registry.h"
#include "shell/lib/text_file.h"
#include "shell/lib/volumes.h"
#include "uefi/protocol/hii_database.h"

namespace lumvo::shell::inline lib {
namespace {

constexpr Text kManualExtension = u".man";
constexpr Text kImageExtension = u".efi";
constexpr EFI_GUID kHelpImageGuid = "F62CCD0C-2449-453C-8ACB-8CC57CF02A97"_guid;

Text WithoutEnding(Text name, Text ending) { return name.substr(0, name.size() - ending.size()); }

Result<String> PageOfCommand(Text name) {
  if (const CommandEntry* entry = FindCommand(name)) return entry->command->manual.Fetch();
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL* command = LookUpDynamicCommand(name);
  CHAR16* page = command == nullptr ? nullptr : command->GetHelp(command, "en");
  if (page == nullptr) return EFI_NOT_FOUND;
  return String::Adopt(page);
}

Result<File> OpenBesideShell(Text name) {
  const EFI_LOADED_IMAGE_PROTOCOL* shell = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()));
  const String shell_file = TRY(GetFilePathFromDevicePathService(TRY(DevicePathOfImage(*shell))));
  return OpenFileByPath(TRY(JoinPath(TrimLastPathItem(shell_file), name)));
}

Result<String> HelpInFile(Text stem, Text command, SectionList sections) {
  const String name = TRY(String::Join({stem, kManualExtension}));
  const Result<String> found = FindFileAlongPath(name);
  const File file = TRY(found ? OpenFileByPath(*found) : OpenBesideShell(name));
  return ReadManualPage(TRY(ReadText(file)), command, sections);
}

Result<String> HelpInPackageList(const EFI_HII_PACKAGE_LIST_PROTOCOL& packages, Text command, SectionList sections) {
  const DevicePath path = TRY(DevicePathBuilder().AppendNode(VENDOR_DEVICE_PATH{.Guid = kHelpImageGuid}).Finish());
  const InstalledProtocols device = TRY(InstalledProtocols::Install(nullptr, {path.Raw()}));
  auto* database = TRY(LocateProtocol<EFI_HII_DATABASE_PROTOCOL>());
  EFI_HII_HANDLE handle = nullptr;
  TRY(database->NewPackageList(database, &packages.Header, device.Handle(), &handle));
  const HiiPackageList registered(handle);

  for (EFI_STRING_ID id = 1; id < UINT16_MAX; ++id) {
    const Result<String> page = FetchHiiString(handle, id);
    if (!page) break;
    if (Result<String> help = ReadManualPage(*page, command, sections); help.Status() != EFI_NOT_FOUND) return help;
  }
  return EFI_NOT_FOUND;
}

Result<String> HelpInImage(Text stem, Text command, SectionList sections) {
  const String name = TRY(FindFileAlongPath(TRY(String::Join({stem, kImageExtension}))));
  const LoadedImage image = TRY(LoadedImage::Load(ImageHandle(), TRY(GetDevicePathFromFilePathService(name))));
  return HelpInPackageList(*TRY(ProtocolOn<EFI_HII_PACKAGE_LIST_PROTOCOL>(image.Handle())), command, sections);
}

Result<String> LocateHelpText(Text file_name, Text command, SectionList sections) {
  if (const Result<String> page = PageOfCommand(command)) return ReadManualPage(*page, command, sections);
  const Text stem = file_name.ends_with(kManualExtension) ? WithoutEnding(file_name, kManualExtension) : file_name;
  if (Result<String> help = HelpInFile(stem, command, sections); help || help.error() == EFI_OUT_OF_RESOURCES)
    return help;
  return HelpInImage(stem, command, sections);
}

}  // namespace

Result<String> GetHelpTextService(Text command, SectionList sections) {
  if (const CommandEntry* entry = FindCommand(command)) return LocateHelpText(entry->set->help_file, command, sections);
  if (command.size() > kImageExtension.size() && EndsWithNoCase(command, kImageExtension)) {
    command = WithoutEnding(command, kImageExtension);
  }
  return LocateHelpText(command, command, sections);
}

Result<void> ShowCommandManual(Text command, SectionList sections, bool brief) {
  const String help = TRY(GetHelpTextService(command, sections));
  const Text text = TrimEnd(help, u"\r\n ");
  if (brief) {
    Print(u"%H%-14s%N- %s\r\n", command, text);
  } else {
    Print(u"%N%s\r\n", text);
  }
  return {};
}

}  // namespace lumvo::shell::inline lib
