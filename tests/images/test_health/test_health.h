// A driver for tests that reports whatever health they give its controllers, names them as they say, and has a form
// set in which a controller is configured. Repairing or restarting a controller makes it healthy.
#pragma once

#include "base/containers/vector.h"
#include "base/hii/form_driver.h"
#include "uefi/protocol/component_name.h"
#include "uefi/protocol/driver_binding.h"
#include "uefi/protocol/driver_health.h"

namespace lumvo::tests::test_health {

inline constexpr EFI_GUID kListGuid = "0C6E1D84-5B3A-4F27-9E60-8A1B2C3D4E5F"_guid;
// The first form set of the list; of another class than the one in which controllers are configured.
inline constexpr EFI_GUID kOtherFormSetGuid = "7D4C2B1A-0E9F-4A8B-B7C6-D5E4F3A2B190"_guid;
inline constexpr EFI_GUID kConfigurationFormSetGuid = "A1B2C3D4-E5F6-4718-9A0B-1C2D3E4F5A6B"_guid;

struct TestController {
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusRepairRequired;
  const CHAR16* name = nullptr;      // Told through component name 2.
  const CHAR16* old_name = nullptr;  // Told through the older component name only.
  bool refuses_to_stop = false;

  // What the driver did with it.
  EFI_HANDLE handle = nullptr;
  size_t repairs = 0;
  size_t stops = 0;
};

struct TestDriverNames {
  const CHAR16* name = nullptr;
  const CHAR16* old_name = nullptr;
};

// The driver's own form sets, on the driver's handle.
class ConfigurationForms final : public FormDriver {
 public:
  constexpr ConfigurationForms(TextTable& texts, const EFI_GUID& path_guid)
      : FormDriver(texts, {.list_guid = kListGuid, .path_guid = path_guid}) {}

 private:
  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnQuestion(QuestionEvent /*event*/) override { return EFI_UNSUPPORTED; }
};

// A driver without controllers is healthy; one with them, as healthy as the first that is not. Each controller that
// is not healthy has one message, and one that needs configuration points at the driver's form sets.
class TestHealthDriver final
    : public Implements<TestHealthDriver, EFI_DRIVER_HEALTH_PROTOCOL, EFI_COMPONENT_NAME2_PROTOCOL,
                        EFI_COMPONENT_NAME_PROTOCOL, EFI_DRIVER_BINDING_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "TSTH"_signature;
  static constexpr uint32_t kBindingVersion = 0x10;

  // The path of the driver's handle is a vendor node of this GUID: one per driver.
  explicit constexpr TestHealthDriver(const EFI_GUID& path_guid, TestDriverNames names = {})
      : Implements({.GetHealthStatus = Method<&TestHealthDriver::GetHealthStatus>,
                    .Repair = Method<&TestHealthDriver::Repair>},
                   {.GetDriverName = Method<&TestHealthDriver::DriverName>,
                    .GetControllerName = Method<&TestHealthDriver::ControllerName>,
                    .SupportedLanguages = "en-US"},
                   {.GetDriverName = Method<&TestHealthDriver::OldDriverName>,
                    .GetControllerName = Method<&TestHealthDriver::OldControllerName>,
                    .SupportedLanguages = "eng"},
                   {.Supported = Method<&TestHealthDriver::Supported>,
                    .Start = Method<&TestHealthDriver::StartController>,
                    .Stop = Method<&TestHealthDriver::Stop>,
                    .Version = kBindingVersion}),
        names_(names),
        forms_(texts_, path_guid) {}
  ~TestHealthDriver();

  // Makes a handle for each controller and takes it over. The controllers must stay where they are. All goes with the
  // driver, but for controllers that refuse to stop.
  Result<void> Start(std::span<TestController> controllers);

  EFI_HANDLE handle() const { return forms_.driver_handle(); }
  EFI_HII_HANDLE forms() const { return forms_.hii_handle(); }

 private:
  TestController* Find(EFI_HANDLE controller) const;
  Result<void> TakeOver(TestController& controller);

  Result<void> GetHealthStatus(EFI_HANDLE controller, EFI_HANDLE child, EFI_DRIVER_HEALTH_STATUS& status,
                               EFI_DRIVER_HEALTH_HII_MESSAGE** messages, EFI_HII_HANDLE* forms);
  Result<void> Repair(EFI_HANDLE controller, EFI_HANDLE child, EFI_DRIVER_HEALTH_REPAIR_NOTIFY notify);
  Result<void> DriverName(const char* language, const CHAR16*& name);
  Result<void> OldDriverName(const char* language, const CHAR16*& name);
  Result<void> ControllerName(EFI_HANDLE controller, EFI_HANDLE child, const char* language, const CHAR16*& name);
  Result<void> OldControllerName(EFI_HANDLE controller, EFI_HANDLE child, const char* language, const CHAR16*& name);
  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining);
  Result<void> StartController(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining);
  Result<void> Stop(EFI_HANDLE controller, size_t child_count, const EFI_HANDLE* children);

  TestDriverNames names_;
  std::span<TestController> controllers_;
  Vector<DevicePath> paths_;
  Vector<InstalledProtocols> controller_handles_;
  TextTable texts_{{}};  // Each driver registers a list of its own.
  ConfigurationForms forms_;
  InstalledProtocols protocols_;
};

}  // namespace lumvo::tests::test_health
