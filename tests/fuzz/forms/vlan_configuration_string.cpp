// Configuration strings for the VLAN page, through its configuration access, and through the routing protocol to it:
// whatever they say, the page answers with progress inside the string and a well-formed result, and stores nothing.
#include "base/device_path/handles.h"
#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/services/protocol.h"
#include "drivers/vlan_setup/vlan_form.h"
#include "firmware_core/devices/virtio/network.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/hii_config_access.h"
#include "uefi/protocol/vlan_config.h"

namespace lumvo::tests {
namespace {

using drivers::vlan_setup::VlanFormsGuid;

struct Page {
  Page() {
    Require(firmware_core::devices::virtio::InstallNetworkDriver(ImageHandle()).has_value());
    Require(BootServices().ConnectController(card.Handle(), nullptr, nullptr, true) == EFI_SUCCESS);
    for (const EFI_HANDLE handle : *HandlesWith(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid)) {
      const auto path = DevicePathOfHandle(handle);
      const auto* vendor = path ? path->Last().As<VENDOR_DEVICE_PATH>() : nullptr;
      if (vendor != nullptr && vendor->Guid == VlanFormsGuid) form = handle;
    }
    Require(form != nullptr);
    access = *ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(form);
    header = *BuildConfigHeader(VlanFormsGuid, u"VlanNvData", ConfigPathOf(form));
  }

  Machine machine{{.volume = {"VlanSetup"}, .console = false}};
  FakeNetworkCard card;
  EFI_HANDLE form = nullptr;
  EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
  String header;
};

}  // namespace

FUZZ(input) {
  static Page page;
  const std::u16string text = WideTextWith(input, page.header.View());
  const CHAR16* const begin = text.c_str();
  const CHAR16* const end = begin + text.size();

  const CHAR16* progress = nullptr;
  CHAR16* results = nullptr;
  const EFI_STATUS extracted = page.access->ExtractConfig(page.access, begin, &progress, &results);
  Require(progress == nullptr || (progress >= begin && progress <= end));
  if (extracted == EFI_SUCCESS) Require(results != nullptr && ConfigHeaderMatches(results, page.header));
  PoolRelease(results);

  progress = nullptr;
  Ignore(page.access->RouteConfig(page.access, begin, &progress));
  Require(progress >= begin && progress <= end);
  Ignore(RouteConfiguration(begin));

  // Nothing that the strings say reaches the VLANs.
  auto* config = *LocateProtocol<EFI_VLAN_CONFIG_PROTOCOL>();
  uint16_t count = 0;
  EFI_VLAN_FIND_DATA* entries = nullptr;
  Require(config->Find(config, nullptr, &count, &entries) == EFI_NOT_FOUND);
}

}  // namespace lumvo::tests
