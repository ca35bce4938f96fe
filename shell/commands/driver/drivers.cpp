// drivers: lists the drivers of the driver model.
#include "shell/commands/driver/arguments.h"
#include "shell/commands/driver/commands.h"
#include "shell/lib/break.h"
#include "shell/lib/images.h"
#include "shell/lib/inspector/component_names.h"
#include "shell/lib/inspector/relations.h"
#include "shell/lib/volumes.h"
#include "uefi/protocol/driver_binding.h"

namespace lumvo::shell::commands::driver {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-sfo"}, kLanguageFlag};

constexpr size_t kNameColumnWidth = 35;

Result<String> ImagePathOf(EFI_HANDLE driver) {
  const DevicePath path = TRY(DevicePathOfImage(*TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(driver))));
  if (Result<String> file = GetFilePathFromDevicePathService(path)) return file;
  return DevicePathToTextString(path, true, true);
}

using CountText = FixedText<10>;

CountText CountOrHyphen(size_t count) { return count == 0 ? CountText(u"-") : CountText(u"%d", count); }

void PrintDriver(EFI_HANDLE driver, AsciiText language, bool as_record) {
  const HandleList controllers = ListManagedControllers(driver);
  const size_t children = CountChildrenOfDriver(driver, controllers);
  const auto* binding = ProtocolOn<EFI_DRIVER_BINDING_PROTOCOL>(driver).value_or(nullptr);
  const uint32_t version = binding == nullptr ? UINT32_MAX : binding->Version;
  const CHAR16 type = children > 0 ? u'B' : controllers.empty() ? u'?' : u'D';
  const CHAR16 configuration = Mark(HasProtocol(driver, EFI_DRIVER_CONFIGURATION_PROTOCOL::kGuid), as_record);
  const CHAR16 diagnostics = Mark(HasAnyProtocol(driver, kDiagnosticsProtocols), as_record);
  const Result<String> name = DriverNameOf(driver, language);
  if (as_record) {
    Print(kDriverRecord, HandleToIndex(driver), version, type, configuration, diagnostics, controllers.size(), children,
          TextOr(name, {}), TextOr(ImagePathOf(driver), {}));
  } else {
    const Result<String> image = ShortImageNameOf(binding == nullptr ? nullptr : binding->ImageHandle);
    Print(kDriverLine, HandleToIndex(driver), version, type, configuration, diagnostics,
          CountOrHyphen(controllers.size()).View(), CountOrHyphen(children).View(),
          TextOr(name, {}).substr(0, kNameColumnWidth), TextOr(image, {}));
  }
}

Result<void> DriversCommandHandler(const Invocation& call) {
  const AsciiString language = TRY(ReadLanguage(call));
  const bool as_records = call.HasFlag(u"-sfo");
  as_records ? Print(kCommandRecord, call.Name()) : Print(kDriversHeading);
  for (const EFI_HANDLE driver : TRY(HandlesWith(EFI_DRIVER_BINDING_PROTOCOL::kGuid))) {
    PrintDriver(driver, language, as_records);
    TRY(CheckBreak());
  }
  return {};
}

}  // namespace

constinit const Command kDriversCommand{u"drivers", DriversCommandHandler, kDriversManual, kFlags, Exactly(0)};

}  // namespace lumvo::shell::commands::driver
