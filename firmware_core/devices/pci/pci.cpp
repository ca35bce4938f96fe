// Sets the root bridge up, and gives each function behind it a handle.
#include "firmware_core/devices/pci/pci.h"

#include "base/driver_model/controller_driver.h"
#include "firmware_core/devices/pci/function_io.h"
#include "pcd/client.h"
#include "uefi/industry/pci.h"
#include "uefi/lumvo/platform_state.h"

namespace lumvo::firmware_core::devices::pci {
namespace {

using RootProtocol = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL;

void AppendNodes(DevicePathBuilder& path, const Hierarchy& hierarchy, const Function& function) {
  if (const Function* bridge = hierarchy.BridgeOf(function)) AppendNodes(path, hierarchy, *bridge);
  path.AppendNode(PCI_DEVICE_PATH{.Function = function.function, .Device = function.device});
}

Result<DevicePath> PathOf(const RootBridge& root, const Function& function) {
  DevicePathBuilder path;
  AppendNodes(path.Append(root.Path()), root.GetHierarchy(), function);
  return path.Finish();
}

class Child : public FunctionIo {
 public:
  Child(const RootBridge& root, const Function& function, DevicePath path)
      : FunctionIo(root, function), path_(std::move(path)) {}

  EFI_HANDLE Handle() const { return handle_.Get(); }
  static const CHAR16* Name() { return nullptr; }
  Result<void> Install(const Controller<RootProtocol>& bus) { return handle_.Install(bus, {path_.Raw(), Interface()}); }
  Result<void> Uninstall(const Controller<RootProtocol>& bus) { return handle_.Uninstall(bus); }

 private:
  DevicePath path_;
  ChildHandle<RootProtocol> handle_;
};

class Bus : public FixedBus<RootProtocol, Child> {
 public:
  static constexpr const CHAR16* kDriverName = u"PCI Bus Driver";

  using FixedBus::FixedBus;

  static bool Accepts(EFI_HANDLE /*controller*/, RootProtocol& root) { return RootBridge::From(&root) != nullptr; }

  Result<void> Start(DevicePathView /*remaining*/) {
    const RootBridge& root = *RootBridge::From(&Held());
    for (const Function& function : root.GetHierarchy().functions.View().subspan(children_.size())) {
      DevicePath path = TRY(PathOf(root, function));
      TRY(children_.Append(TRY(MakeBox<Child>(root, function, std::move(path)))));
    }
    return InstallChildren();
  }
};

bool IsIsaBridge(const Function& function) {
  const uint32_t class_code = function.Register(PCI_CLASSCODE_OFFSET);
  return PciConfigRead16(class_code + 1) == (PCI_CLASS_BRIDGE << 8 | PCI_CLASS_BRIDGE_ISA);
}

}  // namespace

Result<void> InstallPci(EFI_HANDLE image) {
  using pcd::ReadPcd;
  const uint64_t high_base = ReadPcd(kPcdPci64Base);
  const Windows windows = {{{ReadPcd(kPcdPciIoBase), ReadPcd(kPcdPciIoSize)},
                            {ReadPcd(kPcdPci32Base), ReadPcd(kPcdPci32Size)},
                            {high_base, high_base == 0 ? 0 : ReadPcd(kPcdPci64Size)}}};
  const uint16_t host_bridge = ReadPcd(kPcdHostBridgeId);
  if (host_bridge == kDeviceTreeMachineId) return {};

  Hierarchy hierarchy = TRY(Enumerate(windows));
  Box<RootBridge> root = TRY(MakeBox<RootBridge>(image, windows, host_bridge == kHostBridgeQ35, std::move(hierarchy)));
  TRY(root->Install());
  Ignore(root.Release());
  return InstallDriver<Bus>(image);
}

Result<DevicePath> PathOfIsaBridge() {
  const RootBridge* root = RootBridge::From(FindProtocolInterface<RootProtocol>());
  const Function* bridge = root == nullptr ? nullptr : root->GetHierarchy().functions.FindIf(IsIsaBridge);
  return bridge == nullptr ? DevicePath() : PathOf(*root, *bridge);
}

}  // namespace lumvo::firmware_core::devices::pci
