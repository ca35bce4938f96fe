// The driver binding of the IPv4 layer. Stop may be reached through the NIC, or through a child of the managed
// network, ARP or DHCPv4 whose driver is going: each has its own meaning for the service.
#include "network/ipv4/driver.h"

#include "base/net/address.h"
#include "base/net/controller.h"
#include "base/print/format.h"
#include "base/services/protocol.h"
#include "network/ipv4/service.h"
#include "pcd/platform_io.h"

namespace lumvo::network::ipv4 {
namespace {

constexpr uint32_t kIp4DriverVersion = 0x0A;

class Ipv4Driver final : public Driver {
 public:
  constexpr Ipv4Driver() : Driver(u"IP4 Network Service Driver", kIp4DriverVersion) {}

 private:
  Ipv4ServiceRecord* Find(EFI_HANDLE nic) const {
    return services_.FindIf([&](const Ipv4ServiceRecord& service) { return service.controller == nic; });
  }

  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) override {
    for (const EFI_GUID* binding :
         {&EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid, &EFI_ARP_PROTOCOL::kServiceBindingGuid}) {
      TRY(BootServices().OpenProtocol(controller, binding, nullptr, Handle(), controller,
                                      EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
    }
    return {};
  }

  Result<void> Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) override {
    if (HasProtocol(controller, EFI_IP4_PROTOCOL::kServiceBindingGuid)) return EFI_ALREADY_STARTED;
    Box<Ipv4ServiceRecord> service = TRY(MakeBox<Ipv4ServiceRecord>(Handle(), controller));
    TRY(service->StartIp4Service());
    services_.PushBack(*service.Release());
    return {};
  }

  Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override {
    EFI_HANDLE nic = controller;
    const EFI_GUID* through = nullptr;
    if (Find(nic) == nullptr) {
      for (const EFI_GUID* protocol :
           {&EFI_MANAGED_NETWORK_PROTOCOL::kGuid, &EFI_ARP_PROTOCOL::kGuid, &EFI_DHCP4_PROTOCOL::kGuid}) {
        nic = FindControllerOfChild(controller, *protocol);
        through = protocol;
        if (nic != nullptr) break;
      }
      if (nic == nullptr) return {};
    }
    Ipv4ServiceRecord* service = Find(nic);
    if (service == nullptr) return EFI_DEVICE_ERROR;
    if (through == &EFI_DHCP4_PROTOCOL::kGuid) return service->settings.DestroyIp4DhcpChild();
    if (!children.empty()) return service->DestroyChildren(children);
    if (through == &EFI_ARP_PROTOCOL::kGuid && service->default_interface != nullptr &&
        controller == service->default_interface->arp_child) {
      return service->RebuildAfterArpStop();
    }
    if (!service->children.empty()) return {};
    TRY(service->StopIp4Service());
    service->Unlink();
    Box<Ipv4ServiceRecord>::Adopt(service).Reset();
    return {};
  }

  // The children's names say their address; the service itself has none.
  const CHAR16* ControllerName(EFI_HANDLE controller, EFI_HANDLE child) override {
    const Ipv4ServiceRecord* service = Find(controller);
    if (child == nullptr || service == nullptr) return nullptr;
    if (!FindChildOpenedByChildController(service->mnp_child, child, EFI_MANAGED_NETWORK_PROTOCOL::kGuid)) {
      return nullptr;
    }
    const auto protocol = ProtocolOn<EFI_IP4_PROTOCOL>(child);
    if (!protocol) return nullptr;
    EFI_IP4_MODE_DATA mode{};
    if (EFI_ERROR((*protocol)->GetModeData(*protocol, &mode, nullptr, nullptr))) return nullptr;
    if (mode.IsStarted && mode.IsConfigured) {
      const EFI_IPv4_ADDRESS& address = mode.ConfigData.StationAddress;
      FormatWide(name_, u"IPv4 (SrcIP=%d.%d.%d.%d)", uint32_t{address.Addr[0]}, uint32_t{address.Addr[1]},
                 uint32_t{address.Addr[2]}, uint32_t{address.Addr[3]});
    } else {
      FormatWide(name_, u"IPv4 (Not started)");
    }
    return name_;
  }

  List<Ipv4ServiceRecord> services_;
  CHAR16 name_[80] = {};
};

constinit Ipv4Driver driver;

}  // namespace

Result<void> InstallIp4Driver(EFI_HANDLE image) { return driver.Install(image); }

bool HostAllowsIpv4() {
  const FwCfg fw_cfg = pcd::InitFwCfgAccess();
  if (!fw_cfg.IsPresent()) return true;
  return fw_cfg.ReadBoolean("opt/org.morvane/IPv4Support").value_or(true);
}

}  // namespace lumvo::network::ipv4
