// The driver that joins console devices to the system table's console.
#include "firmware_core/devices/console/console.h"

#include "base/services/driver.h"
#include "base/services/table_crc.h"
#include "firmware_core/devices/console/merged_input.h"
#include "firmware_core/devices/console/mirrored_output.h"

namespace lumvo::firmware_core::devices::console {
namespace {

constinit MergedInput input;
constinit MirroredOutput output;
constinit EFI_HANDLE output_handle = nullptr;

// What a console driver joins its devices to: the kind of device, and the console's own adding and removing.
struct JoinedConsole {
  const EFI_GUID& device;
  Result<void> (*add)(void* device);
  void (*remove)(void* device);
};

template <class Console, Console& kConsole>
constexpr JoinedConsole kJoined{
    Console::Device::kGuid,
    [](void* device) { return kConsole.Add(*static_cast<Console::Device*>(device)); },
    [](void* device) { kConsole.Remove(*static_cast<Console::Device*>(device)); },
};

// One driver for input devices and one for output devices; a terminal gets both. They are one class, which names
// its kind of device by GUID, so that a boot translates its code once rather than once for each kind.
class ConsoleDriver final : public Driver {
 public:
  constexpr ConsoleDriver(const CHAR16* name, const JoinedConsole& console) : Driver(name), console_(console) {}

  Result<void> InstallAndWatch(EFI_HANDLE image) {
    TRY(Install(image));
    arrival_ = TRY(
        CreateProtocolArrivalEvent(console_.device, Notify::Of<&ConsoleDriver::StartOnArrivals>(*this), registration_));
    return {};
  }

 private:
  // Connecting a console's path ends when its handle exists, and does not go on to the drivers above that.
  void StartOnArrivals() {
    EFI_HANDLE handle = nullptr;
    size_t size = sizeof(EFI_HANDLE);
    while (!EFI_ERROR(BootServices().LocateHandle(ByRegisterNotify, nullptr, registration_, &size, &handle))) {
      if (Supported(handle, nullptr)) Ignore(Start(handle, nullptr));
    }
  }

  // What has no device path is no device: this console itself, or a file that a shell stands in for it.
  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL*) override {
    if (!HasProtocol(controller, EFI_DEVICE_PATH_PROTOCOL::kGuid)) return EFI_UNSUPPORTED;
    OpenedInterface probe;
    return probe.Open(console_.device, controller, Handle(), controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  }

  Result<void> Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL*) override {
    OpenedInterface opened;
    TRY(opened.Open(console_.device, controller, Handle(), controller, EFI_OPEN_PROTOCOL_BY_DRIVER));
    TRY(devices_.Append(std::move(opened)));
    const Result<void> added = console_.add(devices_.back().Get());
    if (!added) devices_.PopBack();
    return added;
  }

  Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE>) override {
    const auto* device = devices_.FindIf([&](const auto& opened) { return opened.Handle() == controller; });
    if (device == nullptr) return EFI_NOT_STARTED;
    console_.remove(device->Get());
    devices_.Erase(device - devices_.begin());
    return {};
  }

  // The device's own driver names it.
  const CHAR16* ControllerName(EFI_HANDLE, EFI_HANDLE) override { return nullptr; }

  const JoinedConsole& console_;
  Vector<OpenedInterface> devices_;
  Event arrival_;
  void* registration_ = nullptr;
};

constinit ConsoleDriver input_driver(u"Console Input Driver", kJoined<MergedInput, input>);
constinit ConsoleDriver output_driver(u"Console Output Driver", kJoined<MirroredOutput, output>);

// Standard error has a handle of its own, so that a shell can replace one without the other.
Result<void> PublishInSystemTable() {
  EFI_SYSTEM_TABLE& table = SystemTable();
  table.ConsoleInHandle = TRY(InstallForGood(nullptr, {input.Interface(), input.Interface<MergedInput::Device>()}));
  table.ConsoleOutHandle = output_handle = TRY(InstallForGood(nullptr, {output.Interface()}));
  table.StandardErrorHandle = TRY(InstallForGood(nullptr, {output.Interface()}));
  table.ConIn = input.Interface();
  table.ConOut = table.StdErr = output.Interface();
  UpdateTableCrc(table.Hdr);
  return {};
}

}  // namespace

Result<void> Install(EFI_HANDLE image) {
  TRY(input.Prepare());
  output.Prepare();
  TRY(PublishInSystemTable());
  TRY(input_driver.InstallAndWatch(image));
  return output_driver.InstallAndWatch(image);
}

EFI_HANDLE OutputHandle() { return output_handle; }

void PreferSize(GridSize size) { output.PreferSize(size); }

}  // namespace lumvo::firmware_core::devices::console
