// Asks a bootable device for its name in turn through USB, disk information, the network, load file and NVMe, and falls
// back on its class.
#include "boot/descriptions.h"

#include "base/device_path/handles.h"
#include "base/net/address.h"
#include "base/print/decimal.h"
#include "base/print/text_builder.h"
#include "base/services/event.h"
#include "boot/media.h"
#include "boot/paths.h"
#include "boot/usb.h"
#include "uefi/protocol/disk_info.h"
#include "uefi/protocol/file.h"
#include "uefi/protocol/load_file.h"
#include "uefi/protocol/nvm_express_pass_thru.h"

namespace lumvo::boot {
namespace {

// A source that does not know the device fails.
using BootDescriptionSource = Result<String> (*)(EFI_HANDLE device);

constexpr uint16_t kUsbAmericanEnglish = 0x0409;

struct AtaIdentity {
  uint8_t before_serial_number[20];
  char serial_number[20];
  uint8_t before_model[14];
  char model[40];
  uint8_t rest[418];
};
static_assert(sizeof(AtaIdentity) == 512);

struct ScsiInquiry {
  uint8_t before_vendor[8];
  char vendor[8];
  char product[16];
  uint8_t rest[64];
};
static_assert(sizeof(ScsiInquiry) == 96);

struct NvmeControllerIdentity {
  uint8_t before_serial_number[4];
  char serial_number[20];
  char model[40];
  uint8_t rest[4032];
};
static_assert(sizeof(NvmeControllerIdentity) == 4096);

constexpr uint32_t kNvmeIdentify = 6;
constexpr uint32_t kNvmeIdentifyController = 1;
constexpr uint64_t kNvmeTimeout = Seconds(5);

Result<String> Collapsed(Result<String> text) {
  if (text) CollapseSpaces(*text);
  return text;
}

Result<String> DescribeUsbDevice(EFI_HANDLE device) {
  auto& usb = *TRY(ProtocolOn<EFI_USB_IO_PROTOCOL>(device));
  EFI_USB_DEVICE_DESCRIPTOR descriptor{};
  TRY(usb.UsbGetDeviceDescriptor(&usb, &descriptor));
  const String manufacturer = ReadUsbString(usb, kUsbAmericanEnglish, descriptor.StrManufacturer);
  const String product = ReadUsbString(usb, kUsbAmericanEnglish, descriptor.StrProduct);
  const String serial_number = ReadUsbString(usb, kUsbAmericanEnglish, descriptor.StrSerialNumber);
  if (manufacturer.empty() && product.empty() && serial_number.empty()) return EFI_NOT_FOUND;
  return Collapsed(String::Join({manufacturer.View(), u" ", product.View(), u" ", serial_number.View()}));
}

// ATA keeps the two characters of each word the other way round.
template <size_t kSize>
AsciiText AtaText(char (&field)[kSize]) {
  for (size_t index = 0; index < kSize; index += 2) std::swap(field[index], field[index + 1]);
  return BoundedText(field);
}

Result<String> DescribeAtaDisk(EFI_DISK_INFO_PROTOCOL& disk) {
  AtaIdentity identity{};
  uint32_t size = sizeof(identity);
  TRY(disk.Identify(&disk, &identity, &size));
  return Collapsed(FormatText(u"%a %a", AtaText(identity.model), AtaText(identity.serial_number)));
}

Result<String> DescribeScsiDisk(EFI_DISK_INFO_PROTOCOL& disk) {
  ScsiInquiry inquiry{};
  uint32_t size = sizeof(inquiry);
  TRY(disk.Inquiry(&disk, &inquiry, &size));
  return Collapsed(FormatText(u"%a %a", BoundedText(inquiry.vendor), BoundedText(inquiry.product)));
}

Result<String> DescribeMemoryCard(EFI_HANDLE device) {
  for (const DevicePathNode node : TRY(DevicePathOfHandle(device))) {
    if (node.Type() != MESSAGING_DEVICE_PATH) continue;
    if (node.SubType() == MSG_SD_DP) return String::From(u"SD Device");
    if (node.SubType() == MSG_EMMC_DP) return String::From(u"eMMC Device");
    break;
  }
  return EFI_NOT_FOUND;
}

Result<String> DescribeDiskInfoDevice(EFI_HANDLE device) {
  auto& disk = *TRY(ProtocolOn<EFI_DISK_INFO_PROTOCOL>(device));
  const EFI_GUID& bus = disk.Interface;
  if (bus == EFI_DISK_INFO_IDE_INTERFACE_GUID || bus == EFI_DISK_INFO_AHCI_INTERFACE_GUID) return DescribeAtaDisk(disk);
  if (bus == EFI_DISK_INFO_SCSI_INTERFACE_GUID || bus == EFI_DISK_INFO_USB_INTERFACE_GUID)
    return DescribeScsiDisk(disk);
  if (bus == EFI_DISK_INFO_SD_MMC_INTERFACE_GUID) return DescribeMemoryCard(device);
  return EFI_NOT_FOUND;
}

Result<DevicePathView> PathOfLoadFileDevice(EFI_HANDLE device) {
  if (!HasProtocol(device, EFI_LOAD_FILE_PROTOCOL::kGuid)) return EFI_NOT_FOUND;
  return DevicePathOfHandle(device);
}

// Takes the path's first node off it, if that is a messaging node of this kind.
bool SkipMessagingNode(DevicePathView& path, uint8_t sub_type) {
  if (path.empty() || !path.First().Is(MESSAGING_DEVICE_PATH, sub_type)) return false;
  path = path.After(path.First());
  return true;
}

Result<String> DescribeNetworkDevice(EFI_HANDLE device) {
  const DevicePathView path = TRY(PathOfLoadFileDevice(device));
  const auto mac = path.Find<MAC_ADDR_DEVICE_PATH>();
  if (!mac) return EFI_NOT_FOUND;

  DevicePathView rest = path.After(*mac);
  const auto* vlan = FirstNodeAs<VLAN_DEVICE_PATH>(rest);
  SkipMessagingNode(rest, MSG_VLAN_DP);
  SkipMessagingNode(rest, MSG_WIFI_DP);
  const bool is_ipv6 = !SkipMessagingNode(rest, MSG_IPv4_DP) && SkipMessagingNode(rest, MSG_IPv6_DP);
  SkipMessagingNode(rest, MSG_DNS_DP);
  const Text protocol = SkipMessagingNode(rest, MSG_URI_DP) ? u"HTTP" : u"PXE";

  // Written without the formatter, which a boot would otherwise translate for these names alone.
  constexpr size_t kMacBytes = 6;
  const String mac_text =
      TRY(FormatMacText(Bytes(mac->As<MAC_ADDR_DEVICE_PATH>()->MacAddress.Addr).first(kMacBytes), 0));
  constexpr Text kVlanPrefix = u" VLAN";
  CHAR16 vlan_text[] = u" VLAN65535";
  const size_t vlan_length =
      vlan == nullptr
          ? 0
          : kVlanPrefix.size() + WriteDecimal(vlan->VlanId, std::span(vlan_text).subspan(kVlanPrefix.size()));
  return String::Join(
      {protocol, is_ipv6 ? u"v6 (MAC:" : u"v4 (MAC:", mac_text.View(), Text(vlan_text, vlan_length), u")"});
}

Result<String> DescribeLoadFileDevice(EFI_HANDLE device) {
  const auto file = TRY(PathOfLoadFileDevice(device)).Find<FILEPATH_DEVICE_PATH>();
  if (!file) return EFI_NOT_FOUND;
  return String::FromBytes(file->Tail());
}

Result<String> DescribeNvmeDevice(EFI_HANDLE device) {
  const DevicePathView path = TRY(DevicePathOfHandle(device));
  const auto [controller, remaining] = TRY(LocateDevicePath(EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL::kGuid, path));
  const auto* name_space = FirstNodeAs<NVME_NAMESPACE_DEVICE_PATH>(remaining);
  if (name_space == nullptr) return EFI_NOT_FOUND;
  auto* nvme = TRY(ProtocolOn<EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL>(controller));

  const auto identity = TRY(MakeBox<NvmeControllerIdentity>());
  EFI_NVM_EXPRESS_COMMAND command{.Cdw0 = kNvmeIdentify, .Flags = CDW10_VALID, .Cdw10 = kNvmeIdentifyController};
  EFI_NVM_EXPRESS_COMPLETION completion{};
  EFI_NVM_EXPRESS_PASS_THRU_COMMAND_PACKET packet{.CommandTimeout = kNvmeTimeout,
                                                  .TransferBuffer = identity.Get(),
                                                  .TransferLength = sizeof(*identity),
                                                  .QueueType = NVME_ADMIN_QUEUE,
                                                  .NvmeCmd = &command,
                                                  .NvmeCompletion = &completion};
  TRY(nvme->PassThru(nvme, 0, &packet, nullptr));
  return Collapsed(FormatText(u"%a %a %u", BoundedText(identity->model), BoundedText(identity->serial_number),
                              uint32_t{name_space->NamespaceId}));
}

// The class of a device that is attached through this node; empty when the node does not tell.
Text ClassByBus(DevicePathNode node, MediaKind media) {
  switch (node.SubType()) {
    case MSG_ATAPI_DP:
    case MSG_SATA_DP: return media == MediaKind::kRemovable ? u"DVD/CDROM" : u"Hard Drive";
    case MSG_SCSI_DP: return u"SCSI Device";
    case MSG_USB_DP: return u"USB Device";
    default: return {};
  }
}

Text ClassByNode(DevicePathNode node, DevicePathView rest, MediaKind media) {
  if (const auto* acpi = node.As<ACPI_HID_DEVICE_PATH>(); acpi != nullptr && acpi->HID == PNP_ID_FLOPPY)
    return u"Floppy";
  if (node.Is(HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP)) {
    if (media == MediaKind::kNoBlockDevice) return u"Misc Device";
    return media == MediaKind::kRemovable ? u"Removable Disk" : u"Hard Drive";
  }
  while (SkipMessagingNode(rest, MSG_DEVICE_LOGICAL_UNIT_DP)) continue;
  return node.Type() == MESSAGING_DEVICE_PATH && rest.empty() ? ClassByBus(node, media) : Text();
}

Result<String> DescribeByDeviceClass(EFI_HANDLE device) {
  const DevicePathView path = DevicePathOfHandle(device).value_or(DevicePathView());
  const MediaKind media = MediaKindOf(device);
  for (const DevicePathNode node : path) {
    if (const Text name = ClassByNode(node, path.After(node), media); !name.empty()) return String::From(name);
  }
  const bool has_files = HasProtocol(device, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid);
  return String::From(has_files ? u"Non-Block Boot Device" : u"Misc Device");
}

constexpr BootDescriptionSource kSources[] = {DescribeUsbDevice,      DescribeDiskInfoDevice, DescribeNetworkDevice,
                                              DescribeLoadFileDevice, DescribeNvmeDevice,     DescribeByDeviceClass};

}  // namespace

Result<String> BuildBootDescription(EFI_HANDLE device) {
  for (const BootDescriptionSource describe : kSources) {
    const Result<String> name = describe(device);
    if (name) return String::Join({u"UEFI ", name->View()});
    // The next source's name would make this look like another device.
    if (name.error() == EFI_OUT_OF_RESOURCES) break;
  }
  return EFI_OUT_OF_RESOURCES;
}

void CollapseSpaces(String& text) {
  size_t kept = 0;
  for (const CHAR16 c : text) {
    if (c != u' ' || (kept > 0 && text[kept - 1] != u' ')) text[kept++] = c;
  }
  text.Truncate(kept);
}

}  // namespace lumvo::boot
