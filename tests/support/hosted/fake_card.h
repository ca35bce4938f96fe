// A network card as a card's settings form sees it: a path that ends in its MAC address, Simple Network, and the
// managed network's service binding, which the form holds open for its own handle.
#pragma once

#include "base/device_path/device_path.h"
#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo::tests {

class FakeCard {
 public:
  explicit FakeCard(uint8_t last_byte = 0x56) {
    mode_.HwAddressSize = 6;
    mode_.CurrentAddress = {{0x52, 0x54, 0x00, 0x12, 0x34, last_byte}};
    network_.Mode = &mode_;
    path_ = Must(DevicePathBuilder()
                     .AppendNode(PCI_DEVICE_PATH{.Function = 0, .Device = 3})
                     .AppendNode(MAC_ADDR_DEVICE_PATH{.MacAddress = mode_.CurrentAddress, .IfType = 1})
                     .Finish());
    protocols_ = Must(InstalledProtocols::Install(
        nullptr, {path_.Raw(), &network_, {EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid, &binding_}}));
  }

  EFI_HANDLE Handle() const { return protocols_.Handle(); }
  DevicePathView Path() const { return path_; }

 private:
  EFI_SIMPLE_NETWORK_MODE mode_{};
  EFI_SIMPLE_NETWORK_PROTOCOL network_{};
  EFI_SERVICE_BINDING_PROTOCOL binding_{};
  DevicePath path_;
  InstalledProtocols protocols_;
};

}  // namespace lumvo::tests
