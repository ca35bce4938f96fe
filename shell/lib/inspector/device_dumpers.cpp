// Describes disks, partitions, and the PCI and USB buses.
#include "base/services/protocol.h"
#include "shell/lib/inspector/dumpers.h"
#include "shell/lib/inspector/inspector.texts.h"
#include "shell/lib/root_bridges.h"
#include "uefi/industry/acpi.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/partition_info.h"
#include "uefi/protocol/pci_io.h"
#include "uefi/protocol/pci_root_bridge_io.h"
#include "uefi/protocol/usb_io.h"

namespace lumvo::shell::inspector {
namespace {

// The start of a PCI function's configuration space.
struct ConfigurationHeader {
  uint16_t vendor;
  uint16_t device;
  uint8_t command_status_and_revision[5];
  uint8_t class_code[3];
  uint8_t rest[52];
};
static_assert(sizeof(ConfigurationHeader) == 64);

void AppendRanges(TextBuilder& text, std::span<const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR> ranges) {
  constexpr TextId kLabelsByType[] = {kMemoryRange, kIoRange, kBusRange};
  text.AppendResult(kRangeHeading.Fetch());
  for (const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR& range : ranges) {
    if (range.ResType < std::size(kLabelsByType))
      text.Append(u"\r\n").AppendResult(kLabelsByType[range.ResType].Fetch());
    text.AppendFormat(u"%%H%02x    %016lx  %016lx  %02x%%N", range.SpecificFlag, uint64_t{range.AddrRangeMin},
                      uint64_t{range.AddrRangeMax}, uint64_t{range.AddrSpaceGranularity});
  }
}

}  // namespace

Result<String> DumpBlockIo(EFI_HANDLE handle, bool verbose) {
  if (!verbose) return EFI_NOT_FOUND;
  auto* disk = TRY(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(handle));
  // Any read makes the driver notice a changed medium.
  Ignore(disk->ReadBlocks(disk, disk->Media->MediaId, 0, 0, nullptr));
  const EFI_BLOCK_IO_MEDIA& media = *disk->Media;
  const auto word = [](BOOLEAN condition, Text yes, Text no) { return condition ? yes : no; };
  return FormatText(kBlockIoDump, word(media.RemovableMedia, u"Removable ", u"Fixed "),
                    word(media.MediaPresent, u"", u"not-present "), media.MediaId, media.BlockSize, media.LastBlock,
                    (media.LastBlock + 1) * media.BlockSize, word(media.LogicalPartition, u"partition", u"raw"),
                    word(media.ReadOnly, u"ro", u"rw"), word(media.WriteCaching, u"cached", u"!cached"));
}

Result<String> DumpPartitionInfo(EFI_HANDLE handle, bool verbose) {
  constexpr TextId kLinesByType[] = {kOtherPartition, kMbrPartition, kGptPartition};
  const auto& partition = *TRY(ProtocolOn<EFI_PARTITION_INFO_PROTOCOL>(handle));
  if (!verbose || partition.Type >= std::size(kLinesByType)) return EFI_NOT_FOUND;
  const String type = TRY(kLinesByType[partition.Type].Fetch());
  const String system = TRY((partition.System == 1 ? kSystemPartition : kNoSystemPartition).Fetch());
  return FormatText(u"%s\r\n%s", type, system);
}

Result<String> DumpPciRootBridgeIo(EFI_HANDLE handle, bool verbose) {
  if (!verbose) return String::From(u"PciRootBridgeIo");
  auto* bridge = TRY(ProtocolOn<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(handle));
  TextBuilder text;
  text.AppendResult(FormatText(kRootBridgeParent, bridge->ParentHandle));
  text.AppendResult(FormatText(kRootBridgeSegment, bridge->SegmentNumber));
  if (uint64_t supports = 0, attributes = 0; !EFI_ERROR(bridge->GetAttributes(bridge, &supports, &attributes))) {
    text.AppendResult(FormatText(kRootBridgeAttributes, attributes));
    text.AppendResult(FormatText(kRootBridgeSupports, supports));
  }
  if (const auto configuration = GetRootBridgeConfiguration(handle); configuration && !configuration->ranges.empty()) {
    AppendRanges(text, configuration->ranges);
  }
  return text.Finish();
}

Result<String> DumpPciIo(EFI_HANDLE handle, bool verbose) {
  constexpr size_t kBytesPerLine = 16;
  if (!verbose) return EFI_NOT_FOUND;
  auto* pci = TRY(ProtocolOn<EFI_PCI_IO_PROTOCOL>(handle));
  size_t segment = 0, bus = 0, device = 0, function = 0;
  TRY(pci->GetLocation(pci, &segment, &bus, &device, &function));
  ConfigurationHeader header{};
  TRY(pci->Pci.Read(pci, EfiPciIoWidthUint8, 0, sizeof(header), &header));

  TextBuilder text;
  text.AppendResult(FormatText(kPciIoDump, segment, bus, device, function, pci->RomSize, pci->RomImage, header.vendor,
                               header.device, header.class_code[0], header.class_code[1], header.class_code[2]));
  for (size_t offset = 0; const uint8_t byte : BytesOf(header)) {
    if (offset++ % kBytesPerLine == 0) {
      text.AppendFormat(u"\r\n       %02x", byte);
    } else {
      text.AppendFormat(u"%02x", byte);
    }
  }
  return text.Finish();
}

Result<String> DumpUsbIo(EFI_HANDLE handle, bool verbose) {
  if (!verbose) return EFI_NOT_FOUND;
  auto* usb = TRY(ProtocolOn<EFI_USB_IO_PROTOCOL>(handle));
  EFI_USB_INTERFACE_DESCRIPTOR interface{};
  TRY(usb->UsbGetInterfaceDescriptor(usb, &interface));
  return FormatText(kUsbIoDump, interface.InterfaceNumber, interface.InterfaceClass, interface.InterfaceSubClass,
                    interface.InterfaceProtocol);
}

}  // namespace lumvo::shell::inspector
