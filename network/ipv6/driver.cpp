// The driver binding of the IPv6 layer. Stop may be reached through the NIC, or through the managed-network child of
// a service whose driver is going, or through the DHCPv6 child of its settings.
#include "network/ipv6/driver.h"

#include "base/net/address.h"
#include "base/net/controller.h"
#include "base/net/layer_utilities.h"
#include "base/print/format.h"
#include "base/services/protocol.h"
#include "network/ipv6/child.h"
#include "network/ipv6/service.h"
#include "pcd/platform_io.h"
#include "uefi/protocol/other_guids.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr uint32_t kIp6DriverVersion = 0x0A;

class Ipv6Driver final : public Driver {
 public:
  constexpr Ipv6Driver() : Driver(u"IP6 Network Service Driver", kIp6DriverVersion) {}

  Ipv6DiscoveryFactory discovery = nullptr;

 private:
  Ipv6ServiceRecord* Find(EFI_HANDLE nic) const {
    return services_.FindIf([&](const Ipv6ServiceRecord& service) { return service.controller == nic; });
  }

  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) override {
    TRY(BootServices().OpenProtocol(controller, &EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid, nullptr, Handle(),
                                    controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
    return {};
  }

  Result<void> Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) override {
    if (HasProtocol(controller, EFI_IP6_PROTOCOL::kServiceBindingGuid)) return EFI_ALREADY_STARTED;
    Box<Ipv6ServiceRecord> service = TRY(MakeBox<Ipv6ServiceRecord>(Handle(), controller, discovery));
    TRY(service->StartIp6Service());
    services_.PushBack(*service.Release());
    return {};
  }

  Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override {
    EFI_HANDLE nic = controller;
    bool through_dhcp = false;
    if (Find(nic) == nullptr) {
      nic = FindControllerOfChild(controller, EFI_MANAGED_NETWORK_PROTOCOL::kGuid);
      if (nic == nullptr) {
        nic = FindControllerOfChild(controller, EFI_DHCP6_PROTOCOL_GUID);
        through_dhcp = nic != nullptr;
      }
      if (nic == nullptr) return {};
    }
    Ipv6ServiceRecord* service = Find(nic);
    if (service == nullptr) return EFI_DEVICE_ERROR;
    // The DHCPv6 driver goes: the settings give up their child of it, and the service stays.
    if (through_dhcp) return service->discovery->DestroyDhcpChild();
    if (!children.empty()) return service->DestroyChildren(children);
    if (!service->children.empty()) return {};
    TRY(service->StopIp6Service());
    service->Unlink();
    Box<Ipv6ServiceRecord>::Adopt(service).Reset();
    return {};
  }

  // The children's names say their addresses; the service itself has none.
  const CHAR16* ControllerName(EFI_HANDLE controller, EFI_HANDLE child) override {
    const Ipv6ServiceRecord* service = Find(controller);
    if (child == nullptr || service == nullptr) return nullptr;
    if (!FindChildOpenedByChildController(service->mnp_child, child, EFI_MANAGED_NETWORK_PROTOCOL::kGuid)) {
      return nullptr;
    }
    const auto protocol = ProtocolOn<EFI_IP6_PROTOCOL>(child);
    if (!protocol) return nullptr;
    return RefreshIp6ControllerName(**protocol);
  }

  // The name from the child's mode data, rebuilt at each question.
  const CHAR16* RefreshIp6ControllerName(EFI_IP6_PROTOCOL& ip) {
    EFI_IP6_MODE_DATA mode{};
    const EFI_STATUS status = ip.GetModeData(&ip, &mode, nullptr, nullptr);
    ReleaseIp6ModeLists(mode);
    if (!mode.IsStarted) {
      FormatWide(name_, u"IPv6(Not started)");
    } else if (EFI_ERROR(status)) {
      FormatWide(name_, u"IPv6(%r)", status);
    } else {
      CHAR16 station[kIpv6TextSize];
      CHAR16 destination[kIpv6TextSize];
      const auto station_text = FormatIpv6Text(mode.ConfigData.StationAddress, station);
      const auto destination_text = FormatIpv6Text(mode.ConfigData.DestinationAddress, destination);
      if (!station_text || !destination_text) return nullptr;
      FormatWide(name_, u"IPv6(StationAddress=%s, DestinationAddress=%s)", *station_text, *destination_text);
    }
    return name_;
  }

  List<Ipv6ServiceRecord> services_;
  CHAR16 name_[129] = {};
};

constinit Ipv6Driver driver;

}  // namespace

Result<void> InstallIp6Driver(EFI_HANDLE image, Ipv6DiscoveryFactory discovery) {
  driver.discovery = discovery;
  return driver.Install(image);
}

bool HostAllowsIpv6() {
  const FwCfg fw_cfg = pcd::InitFwCfgAccess();
  if (!fw_cfg.IsPresent()) return true;
  return fw_cfg.ReadBoolean("opt/org.morvane/IPv6Support").value_or(true);
}

}  // namespace lumvo::network::ipv6
