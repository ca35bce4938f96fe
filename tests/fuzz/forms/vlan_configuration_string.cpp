// Configuration strings for the VLAN page, through its configuration access, and through the routing protocol to it:
// whatever they say, the page answers with progress inside the string and a well-formed result, and stores nothing.
#include "base/services/protocol.h"
#include "drivers/vlan_setup/vlan_form.h"
#include "firmware_core/devices/virtio/network.h"
#include "tests/fuzz/forms/configuration_page.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/vlan_config.h"

namespace lumvo::tests {
namespace {

using drivers::vlan_setup::VlanFormsGuid;

struct Page {
  Page() {
    Require(firmware_core::devices::virtio::InstallNetworkDriver(ImageHandle()).has_value());
    Require(BootServices().ConnectController(card.Handle(), nullptr, nullptr, true) == EFI_SUCCESS);
    page = ConfigurationPage::Find(VlanFormsGuid, u"VlanNvData");
  }

  Machine machine{{.volume = {"VlanSetup"}, .console = false}};
  FakeNetworkCard card;
  ConfigurationPage page;
};

}  // namespace

FUZZ(input) {
  static Page fixture;
  FuzzConfigurationString(fixture.page, PageAccess::kOwnStore, input);

  // Nothing that the strings say reaches the VLANs.
  auto* config = *LocateProtocol<EFI_VLAN_CONFIG_PROTOCOL>();
  uint16_t count = 0;
  EFI_VLAN_FIND_DATA* entries = nullptr;
  Require(config->Find(config, nullptr, &count, &entries) == EFI_NOT_FOUND);
}

}  // namespace lumvo::tests
