// Gives each controller of a test a handle with a path of its own, and answers the health and name protocols from it.
#include "tests/images/test_health/test_health.h"

#include "base/memory/pool.h"
#include "tests/images/test_health/test_health.texts.h"

namespace lumvo::tests::test_health {
namespace {

constexpr EFI_FORM_ID kForm = 1;

// The controllers' paths: a node of this vendor, whose data is the controller's number.
constexpr EFI_GUID kControllerPathGuid = "5E8F0A3C-2B71-4D96-8C4E-1F7A9B3D6E20"_guid;

}  // namespace

void ConfigurationForms::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(kOtherFormSetGuid, kOtherTitle, kOtherTitle, EFI_HII_PLATFORM_SETUP_FORMSET_GUID,
                      [&] { forms.AppendForm(kForm, kOtherTitle, [&] { forms.AppendText(kOtherTitle, 0); }); });
  forms.AppendFormSet(kConfigurationFormSetGuid, kRepairTitle, kRepairTitle, EFI_HII_DRIVER_HEALTH_FORMSET_GUID,
                      [&] { forms.AppendForm(kForm, kRepairTitle, [&] { forms.AppendText(kRepairText, 0); }); });
}

TestHealthDriver::~TestHealthDriver() {
  for (TestController& controller : controllers_) {
    Ignore(BootServices().DisconnectController(controller.handle, handle(), nullptr));
  }
}

Result<void> TestHealthDriver::Start(std::span<TestController> controllers) {
  texts_ = TextTable(texts.Packages());
  TRY(forms_.Register());
  auto& binding = *Interface<EFI_DRIVER_BINDING_PROTOCOL>();
  binding.ImageHandle = ImageHandle();
  binding.DriverBindingHandle = handle();
  protocols_ = TRY(InstalledProtocols::Install(
      handle(), {Interface<EFI_DRIVER_HEALTH_PROTOCOL>(), Interface<EFI_COMPONENT_NAME2_PROTOCOL>(),
                 Interface<EFI_COMPONENT_NAME_PROTOCOL>(), &binding}));
  controllers_ = controllers;
  for (TestController& controller : controllers) {
    const uint8_t number = static_cast<uint8_t>(paths_.size());
    TRY(paths_.Append(TRY(
        DevicePathBuilder().AppendNode(VENDOR_DEVICE_PATH{.Guid = kControllerPathGuid}, BytesOf(number)).Finish())));
    TRY(controller_handles_.Append(
        TRY(InstalledProtocols::Install(nullptr, {{EFI_DEVICE_PATH_PROTOCOL::kGuid, paths_.back().Raw()}}))));
    controller.handle = controller_handles_.back().Handle();
    TRY(TakeOver(controller));
  }
  return {};
}

TestController* TestHealthDriver::Find(EFI_HANDLE controller) const {
  for (TestController& each : controllers_) {
    if (controller != nullptr && each.handle == controller) return &each;
  }
  return nullptr;
}

Result<void> TestHealthDriver::TakeOver(TestController& controller) {
  void* path = nullptr;
  return BootServices().OpenProtocol(controller.handle, &EFI_DEVICE_PATH_PROTOCOL::kGuid, &path, handle(),
                                     controller.handle, EFI_OPEN_PROTOCOL_BY_DRIVER);
}

Result<void> TestHealthDriver::GetHealthStatus(EFI_HANDLE controller, EFI_HANDLE child,
                                               EFI_DRIVER_HEALTH_STATUS& status,
                                               EFI_DRIVER_HEALTH_HII_MESSAGE** messages, EFI_HII_HANDLE* forms) {
  if (controller == nullptr) {
    status = EfiDriverHealthStatusHealthy;
    for (const TestController& each : controllers_) {
      if (each.status != EfiDriverHealthStatusHealthy) {
        status = each.status;
        break;
      }
    }
    return {};
  }
  const TestController* found = Find(controller);
  if (found == nullptr || child != nullptr) return EFI_UNSUPPORTED;
  status = found->status;
  if (messages != nullptr) {
    *messages = nullptr;
    if (status != EfiDriverHealthStatusHealthy) {
      auto* list = static_cast<EFI_DRIVER_HEALTH_HII_MESSAGE*>(PoolAllocZeroed(2 * sizeof(**messages)));
      if (list == nullptr) return EFI_OUT_OF_RESOURCES;
      list[0] = {this->forms(), kAttentionMessage, 0};
      *messages = list;
    }
  }
  if (forms != nullptr) {
    *forms = status == EfiDriverHealthStatusConfigurationRequired ? this->forms() : nullptr;
  }
  return {};
}

Result<void> TestHealthDriver::Repair(EFI_HANDLE controller, EFI_HANDLE child, EFI_DRIVER_HEALTH_REPAIR_NOTIFY notify) {
  TestController* found = Find(controller);
  if (found == nullptr || child != nullptr) return EFI_UNSUPPORTED;
  if (notify != nullptr) TRY(notify(1, 1));
  ++found->repairs;
  found->status = EfiDriverHealthStatusHealthy;
  return {};
}

Result<void> TestHealthDriver::DriverName(const char* /*language*/, const CHAR16*& name) {
  if (names_.name == nullptr) return EFI_UNSUPPORTED;
  name = names_.name;
  return {};
}

Result<void> TestHealthDriver::OldDriverName(const char* /*language*/, const CHAR16*& name) {
  if (names_.old_name == nullptr) return EFI_UNSUPPORTED;
  name = names_.old_name;
  return {};
}

Result<void> TestHealthDriver::ControllerName(EFI_HANDLE controller, EFI_HANDLE child, const char* /*language*/,
                                              const CHAR16*& name) {
  const TestController* found = Find(controller);
  if (found == nullptr || child != nullptr || found->name == nullptr) return EFI_UNSUPPORTED;
  name = found->name;
  return {};
}

Result<void> TestHealthDriver::OldControllerName(EFI_HANDLE controller, EFI_HANDLE child, const char* /*language*/,
                                                 const CHAR16*& name) {
  const TestController* found = Find(controller);
  if (found == nullptr || child != nullptr || found->old_name == nullptr) return EFI_UNSUPPORTED;
  name = found->old_name;
  return {};
}

// Takes back a controller that it let go.
Result<void> TestHealthDriver::Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining*/) {
  return Find(controller) == nullptr ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

// A controller that starts again is healthy.
Result<void> TestHealthDriver::StartController(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining*/) {
  TestController* found = Find(controller);
  if (found == nullptr) return EFI_UNSUPPORTED;
  TRY(TakeOver(*found));
  found->status = EfiDriverHealthStatusHealthy;
  return {};
}

Result<void> TestHealthDriver::Stop(EFI_HANDLE controller, size_t /*child_count*/, const EFI_HANDLE* /*children*/) {
  TestController* found = Find(controller);
  if (found == nullptr) return EFI_UNSUPPORTED;
  if (found->refuses_to_stop) return EFI_DEVICE_ERROR;
  ++found->stops;
  return BootServices().CloseProtocol(controller, &EFI_DEVICE_PATH_PROTOCOL::kGuid, handle(), controller);
}

}  // namespace lumvo::tests::test_health
