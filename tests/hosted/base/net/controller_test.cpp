// A network controller's MAC address and VLAN, found through the protocols on its handle and the handles of its path.
#include "base/net/controller.h"

#include "base/device_path/device_path.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::tests {
namespace {

constexpr EFI_MAC_ADDRESS kMac{{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}};

EFI_HANDLE Install(const EFI_GUID& protocol, const void* interface, EFI_HANDLE handle = nullptr) {
  EXPECT_OK(BootServices().InstallProtocolInterface(&handle, &protocol, EFI_NATIVE_INTERFACE, interface));
  return handle;
}

// Managed Network children that answer as unconfigured ones do, and count what is made and removed.
struct ManagedNetworkService : EFI_SERVICE_BINDING_PROTOCOL {
  ManagedNetworkService()
      : EFI_SERVICE_BINDING_PROTOCOL{
            [](EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE* child) {
              ++static_cast<ManagedNetworkService*>(self)->children;
              *child = Install(EFI_MANAGED_NETWORK_PROTOCOL::kGuid, &static_cast<ManagedNetworkService*>(self)->child);
              return EFI_SUCCESS;
            },
            [](EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE child) {
              --static_cast<ManagedNetworkService*>(self)->children;
              return BootServices().UninstallProtocolInterface(child, &EFI_MANAGED_NETWORK_PROTOCOL::kGuid,
                                                               &static_cast<ManagedNetworkService*>(self)->child);
            }} {}

  EFI_MANAGED_NETWORK_PROTOCOL child{.GetModeData = [](auto*, auto*, EFI_SIMPLE_NETWORK_MODE* mode) {
    *mode = {.HwAddressSize = 6, .CurrentAddress = kMac};
    return EFI_NOT_STARTED;
  }};
  int children = 0;
};

TEST(NetworkController, MacAddressAndVlanFromItsProtocolsOrItsPath) {
  Machine machine;
  EFI_SIMPLE_NETWORK_MODE mode{.HwAddressSize = 6, .CurrentAddress = kMac};
  const EFI_SIMPLE_NETWORK_PROTOCOL network{.Mode = &mode};
  const DevicePath nic_path =
      Must(DevicePathBuilder().AppendNode(PCI_DEVICE_PATH{.Function = 0, .Device = 3}).Finish());
  const DevicePath vlan_path =
      Must(DevicePathBuilder().Append(nic_path).AppendNode(VLAN_DEVICE_PATH{.VlanId = 42}).Finish());
  const EFI_HANDLE nic = Install(EFI_DEVICE_PATH_PROTOCOL::kGuid, nic_path.View().Raw());
  Install(EFI_SIMPLE_NETWORK_PROTOCOL::kGuid, &network, nic);
  const EFI_HANDLE vlan = Install(EFI_DEVICE_PATH_PROTOCOL::kGuid, vlan_path.View().Raw());

  EXPECT_TRUE(Must(FormatMacText(nic)) == u"525400123456");
  EXPECT_EQ(GetVlanIdOfController(vlan), 42);
  EXPECT_TRUE(Must(FormatMacText(vlan)) == u"525400123456\\002A");

  // Without Simple Network anywhere on its way, a Managed Network child is asked, and removed again.
  ManagedNetworkService service;
  const EFI_HANDLE managed = Install(EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid, &service);
  EXPECT_EQ(ToVector(Must(GetMacAddressOfController(managed)).View()), ToVector(Bytes(kMac.Addr).first(6)));
  EXPECT_EQ(service.children, 0);

  constexpr EFI_GUID kUnrelated = "00000001-0000-0000-0000-000000000000"_guid;
  const EFI_HANDLE unrelated = Install(kUnrelated, nullptr);
  EXPECT_STATUS(GetMacAddressOfController(unrelated), EFI_UNSUPPORTED);
  EXPECT_EQ(GetVlanIdOfController(unrelated), 0);
}

}  // namespace
}  // namespace lumvo::tests
