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

template <IpVersion kIpVersion>
class HttpBootDriver final : public Driver {
 public:
  static constexpr uint32_t kVersion = 0xA;
  constexpr HttpBootDriver() : Driver(u"UEFI HTTP Boot Driver", kVersion) {}

 private:
  static constexpr const EFI_GUID& kDhcpBinding =
      kIpVersion == IpVersion::k4 ? EFI_DHCP4_PROTOCOL::kServiceBindingGuid : EFI_DHCP6_PROTOCOL::kServiceBindingGuid;

  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) override {
    for (const EFI_GUID* guid :
         {&kDhcpBinding, &EFI_HTTP_PROTOCOL::kServiceBindingGuid, &EFI_DEVICE_PATH_PROTOCOL::kGuid}) {
      TRY(BootServices().OpenProtocol(controller, guid, nullptr, Handle(), controller,
                                      EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
    }
    const HttpBootPrivate* record = HttpBootPrivate::Of(controller);
    if (record != nullptr && record->HasVersion(kIpVersion)) return EFI_ALREADY_STARTED;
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
    if (const Result<void> started = record->StartVersion(kIpVersion, Handle()); !started) {
      if (made) Ignore(made->Unregister());
      return started;
    }
    Ignore(made.Release());
    return {};
  }

  Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> /*children*/) override {
    HttpBootPrivate* record = HttpBootPrivate::Of(controller);
    if (record == nullptr) return {};
    TRY(record->StopVersion(kIpVersion));
    if (record->HasAnyVersion()) return {};
    TRY(record->Unregister());
    Box<HttpBootPrivate>::Adopt(record).Reset();
    return {};
  }

  const CHAR16* ControllerName(EFI_HANDLE controller, EFI_HANDLE child) override {
    if (child != nullptr || HttpBootPrivate::Of(controller) == nullptr) return nullptr;
    return u"UEFI Http Boot Controller";
  }
};

}  // namespace

Result<void> InstallHttpBootDriver(EFI_HANDLE image) {
  static constinit HttpBootDriver<IpVersion::k4> ipv4;
  static constinit HttpBootDriver<IpVersion::k6> ipv6;
  TRY(messages.Register(kMessagesListGuid, image));
  TRY(ipv4.Install(image));
  return ipv6.Install(image);
}

}  // namespace lumvo::network::http_boot
