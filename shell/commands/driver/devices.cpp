// devices: lists the controllers with their place in the driver model.
#include "base/services/protocol.h"
#include "shell/commands/driver/arguments.h"
#include "shell/commands/driver/commands.h"
#include "shell/lib/break.h"
#include "shell/lib/inspector/component_names.h"
#include "shell/lib/inspector/relations.h"

namespace lumvo::shell::commands::driver {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-sfo"}, kLanguageFlag};

void PrintDevice(EFI_HANDLE device, AsciiText language, bool as_record) {
  const HandleList drivers = ListManagingDrivers(device);
  const size_t parents = ListParentControllers(device).size();
  if (drivers.empty() && parents == 0) return;
  const Result<String> name = GetDeviceNameService(device, kAnyDeviceName, language);
  if (!name) return;

  const size_t children = ListChildControllers(device).size();
  const CHAR16 type = parents == 0 ? u'R' : children > 0 ? u'B' : u'D';
  const bool configurable = std::ranges::any_of(
      drivers, [](EFI_HANDLE driver) { return HasProtocol(driver, EFI_DRIVER_CONFIGURATION_PROTOCOL::kGuid); });
  const bool diagnosable =
      std::ranges::any_of(drivers, [](EFI_HANDLE driver) { return HasAnyProtocol(driver, kDiagnosticsProtocols); });
  Print(as_record ? kDeviceRecord : kDeviceLine, HandleToIndex(device), type, Mark(configurable, as_record),
        Mark(diagnosable, as_record), parents, drivers.size(), children, *name);
}

Result<void> DevicesCommandHandler(const Invocation& call) {
  const AsciiString language = TRY(ReadLanguage(call));
  const bool as_records = call.HasFlag(u"-sfo");
  as_records ? Print(kCommandRecord, call.Name()) : Print(kDevicesHeading);
  for (const EFI_HANDLE handle : TRY(ListAllHandles())) {
    PrintDevice(handle, language, as_records);
    TRY(CheckBreak());
  }
  return {};
}

}  // namespace

constinit const Command kDevicesCommand{u"devices", DevicesCommandHandler, kDevicesManual, kFlags, Exactly(0)};

}  // namespace lumvo::shell::commands::driver
