// The bindings of HTTP boot, one for each IP version: a controller with that version's DHCP service and the HTTP
// service gets a record of its own, kept on it under the driver's GUID and shared by both, and a child that boots over
// that version.
#include "network/http_boot/driver.h"

#include "base/device_path/handles.h"
#include "base/services/driver.h"
#include "network/http_boot/controller.h"
#include "network/http_boot/messages.texts.h"
#include "uefi/protocol/device_path.h"

namespace lumvo::network::http_boot {
namespace {

// The console lines' own package list.
constexpr EFI_GUID kMessagesListGuid = "6C1A8E2B-5F0D-4B7A-9E3C-2D84A1F07B59"_guid;

// One class for both versions rather than a template, so that a boot that starts both translates its code once.
class HttpBootDriver final : public Driver {
 public:
  static constexpr uint32_t kVersion = 0xA;
  explicit constexpr HttpBootDriver(IpVersion ip_version)
      : Driver(u"UEFI HTTP Boot Driver", kVersion),
        ip_version_(ip_version),
        dhcp_binding_(ip_version == IpVersion::k4 ? EFI_DHCP4_PROTOCOL::kServiceBindingGuid
                                                  : EFI_DHCP6_PROTOCOL::kServiceBindingGuid) {}

 private:
  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) override {
    for (const EFI_GUID* guid :
         {&dhcp_binding_, &EFI_HTTP_PROTOCOL::kServiceBindingGuid, &EFI_DEVICE_PATH_PROTOCOL::kGuid}) {
      TRY(BootServices().OpenProtocol(controller, guid, nullptr, Handle(), controller,
                                      EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
    }
    const HttpBootPrivate* record = HttpBootPrivate::Of(controller);
    if (record != nullptr && record->HasVersion(ip_version_)) return EFI_ALREADY_STARTED;
    return {};
  }

  Result<void> Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) override {
    HttpBootPrivate* record = HttpBootPrivate::Of(controller);
    Box<HttpBootPrivate> made;
    if (record == nullptr) {
      const DevicePathView parent = TRY(DevicePathOfHandle(controller));
      made = TRY(MakeBox<HttpBootPrivate>(controller));
      TRY(made->Register(parent));
      record = made.Get();
    }
    if (const Result<void> started = record->StartVersion(ip_version_, Handle()); !started) {
      if (made) Ignore(made->Unregister());
      return started;
    }
    Ignore(made.Release());
    return {};
  }

  Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> /*children*/) override {
    HttpBootPrivate* record = HttpBootPrivate::Of(controller);
    if (record == nullptr) return {};
    TRY(record->StopVersion(ip_version_));
    if (record->HasAnyVersion()) return {};
    TRY(record->Unregister());
    Box<HttpBootPrivate>::Adopt(record).Reset();
    return {};
  }

  const CHAR16* ControllerName(EFI_HANDLE controller, EFI_HANDLE child) override {
    if (child != nullptr || HttpBootPrivate::Of(controller) == nullptr) return nullptr;
    return u"UEFI Http Boot Controller";
  }

  IpVersion ip_version_;
  const EFI_GUID& dhcp_binding_;
};

}  // namespace

Result<void> InstallHttpBootDriver(EFI_HANDLE image) {
  static constinit HttpBootDriver ipv4(IpVersion::k4);
  static constinit HttpBootDriver ipv6(IpVersion::k6);
  TRY(messages.Register(kMessagesListGuid, image));
  TRY(ipv4.Install(image));
  return ipv6.Install(image);
}

}  // namespace lumvo::network::http_boot
