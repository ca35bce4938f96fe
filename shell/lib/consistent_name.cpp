// Spells a device path as a name: a prefix for the medium, the hardware's rank, and the numbers of the path's nodes.
#include "shell/lib/consistent_name.h"

#include "base/device_path/handles.h"
#include "base/memory/byte_reader.h"
#include "base/print/text_builder.h"
#include "base/services/protocol.h"
#include "base/text/parse.h"
#include "shell/lib/collation.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/file.h"
#include "uefi/protocol/sas_device_path.h"
#include "uefi/protocol/usb_io.h"

namespace lumvo::shell::inline lib {
namespace {

constexpr Text kUnknownMedium = u"F";
constexpr Text kFloppy = u"FP";
constexpr Text kHardDisk = u"HD";
constexpr Text kCdRom = u"CD";

constexpr uint8_t kUsbMassStorageClass = 8;
constexpr struct {
  uint8_t subclass;
  Text medium;
} kUsbMedia[] = {{2, kCdRom}, {4, kFloppy}, {5, kFloppy}, {6, kHardDisk}};

constexpr uint8_t kEthernetInterface = 1;
constexpr size_t kEthernetAddressSize = 6;

// Items are written in letters and in digits by turns, which keeps them apart without a separator.
class NameBuilder {
 public:
  explicit NameBuilder(DevicePathView path) : path_(path) {}

  void SetMedium(Text medium) { medium_ = medium; }
  void SuggestMedium(Text medium) {
    if (medium_ == kUnknownMedium) medium_ = medium;
  }

  void AppendMapNumbers(std::initializer_list<uint64_t> values) {
    for (const uint64_t value : values) AppendMapNumber(value);
  }

  void AppendMapNumber(uint64_t value) {
    if (digit_mode_) {
      text_.AppendFormat(u"%ld", value);
    } else {
      AppendLetterNumber(value);
    }
    digit_mode_ = !digit_mode_;
  }

  void AppendMapHexText(Text hexadecimal) {
    for (const CHAR16 c : hexadecimal) {
      if (IsHexDigitChar(c)) AppendHexDigit(HexDigitValue(c));
    }
    digit_mode_ = !digit_mode_;
  }

  void AppendMapBytes(Bytes bytes) {
    for (const uint8_t byte : bytes) {
      AppendHexDigit(byte >> 4);
      AppendHexDigit(byte & 0xF);
    }
    digit_mode_ = !digit_mode_;
  }

  // Only the device itself can say what kind of medium it holds.
  void AskUsbDeviceForMedium() {
    const Result<EFI_USB_INTERFACE_DESCRIPTOR> interface = ReadUsbInterface();
    if (!interface) text_.Fail(interface.error());
    if (!interface || interface->InterfaceClass != kUsbMassStorageClass) return;
    for (const auto& [subclass, medium] : kUsbMedia) {
      if (interface->InterfaceSubClass == subclass) SuggestMedium(medium);
    }
  }

  Result<String> Finish(size_t table_index) {
    return FormatText(u"%s%d%s:", medium_, table_index, TRY(text_.Finish()));
  }

 private:
  void AppendLetterNumber(uint64_t value) {
    constexpr uint64_t kLetters = 25;
    if (value >= kLetters) AppendLetterNumber(value / kLetters);
    text_.Append(static_cast<CHAR16>(u'a' + value % kLetters));
  }

  // In digits, 10 to 15 begin with a 1, so the digit 1 itself is written as 16.
  void AppendHexDigit(unsigned digit) {
    if (digit_mode_) {
      text_.AppendFormat(u"%d", digit == 1 ? 16 : digit);
    } else {
      text_.Append(static_cast<CHAR16>(u'a' + digit));
    }
  }

  Result<EFI_USB_INTERFACE_DESCRIPTOR> ReadUsbInterface() const {
    auto* usb = TRY(ProtocolOn<EFI_USB_IO_PROTOCOL>(TRY(LocateDevicePath(EFI_USB_IO_PROTOCOL::kGuid, path_)).handle));
    EFI_USB_INTERFACE_DESCRIPTOR interface{};
    TRY(usb->UsbGetInterfaceDescriptor(usb, &interface));
    return interface;
  }

  DevicePathView path_;
  Text medium_ = kUnknownMedium;
  TextBuilder text_;
  bool digit_mode_ = false;
};

void Spell(NameBuilder& name, const ACPI_HID_DEVICE_PATH& node) {
  if (node.HID != PNP_ID_FLOPPY) return;
  name.SetMedium(kFloppy);
  name.AppendMapNumber(node.UID);
}

void Spell(NameBuilder& name, const ATAPI_DEVICE_PATH& node) {
  name.AppendMapNumber(node.PrimarySecondary * 2U + node.SlaveMaster);
}

void Spell(NameBuilder& name, const SCSI_DEVICE_PATH& node) { name.AppendMapNumbers({node.Pun, node.Lun}); }
void Spell(NameBuilder& name, const FIBRECHANNEL_DEVICE_PATH& node) { name.AppendMapNumbers({node.WWN, node.Lun}); }
void Spell(NameBuilder& name, const I2O_DEVICE_PATH& node) { name.AppendMapNumber(node.Tid); }
void Spell(NameBuilder& name, const DEVICE_LOGICAL_UNIT_DEVICE_PATH& node) { name.AppendMapNumber(node.Lun); }

void Spell(NameBuilder& name, const F1394_DEVICE_PATH& node) {
  name.AppendMapHexText(FixedText<16>(u"%lx", uint64_t{node.Guid}).View());
}

void Spell(NameBuilder& name, const USB_DEVICE_PATH& node) {
  name.AppendMapNumbers({node.ParentPortNumber, node.InterfaceNumber});
  name.AskUsbDeviceForMedium();
}

void Spell(NameBuilder& name, const MAC_ADDR_DEVICE_PATH& node) {
  const Bytes address = BytesOf(node.MacAddress);
  name.AppendMapBytes(node.IfType <= kEthernetInterface ? address.first(kEthernetAddressSize) : address);
}

template <class Node>
  requires std::same_as<Node, IPv4_DEVICE_PATH> || std::same_as<Node, IPv6_DEVICE_PATH>
void Spell(NameBuilder& name, const Node& node) {
  name.AppendMapBytes(BytesOf(node.LocalIpAddress));
  name.AppendMapNumber(node.LocalPort);
  name.AppendMapBytes(BytesOf(node.RemoteIpAddress));
  name.AppendMapNumber(node.RemotePort);
}

void Spell(NameBuilder& name, const INFINIBAND_DEVICE_PATH& node) {
  name.AppendMapBytes(node.PortGid);
  name.AppendMapNumbers({node.ServiceId, node.TargetPortId, node.DeviceId});
}

void Spell(NameBuilder& name, const UART_DEVICE_PATH& node) {
  name.AppendMapNumbers({node.BaudRate, node.DataBits, node.Parity, node.StopBits});
}

void Spell(NameBuilder& name, const SATA_DEVICE_PATH& node) {
  name.AppendMapNumbers({node.HBAPortNumber, node.PortMultiplierPortNumber, node.Lun});
}

void Spell(NameBuilder& name, const HARDDRIVE_DEVICE_PATH& node) {
  name.SuggestMedium(kHardDisk);
  name.AppendMapNumber(node.PartitionNumber);
}

void Spell(NameBuilder& name, const CDROM_DEVICE_PATH& node) {
  name.SetMedium(kCdRom);
  name.AppendMapNumber(node.BootEntry);
}

void SpellVendorNode(NameBuilder& name, DevicePathNode node) {
  const Result<EFI_GUID> vendor = ReadAt<EFI_GUID>(node.Tail(), 0);
  if (!vendor) return;
  name.AppendMapHexText(FixedText<kGuidTextLength>(u"%g", *vendor).View());
  const Result<SAS_DEVICE_PATH> sas = ReadAt<SAS_DEVICE_PATH>(node.AsBytes(), 0);
  if (*vendor == DEVICE_PATH_MESSAGING_SAS && sas) {
    name.AppendMapNumbers({sas->SasAddress, sas->Lun, sas->DeviceTopology, sas->RelativeTargetPort});
  }
}

struct MapNodeHandlerEntry {
  uint8_t type;
  uint8_t sub_type;
  void (*spell)(NameBuilder& name, DevicePathNode node);
};

template <class Node>
constexpr MapNodeHandlerEntry kHandlerOf{Node::kType, Node::kSubType, [](NameBuilder& name, DevicePathNode node) {
                                           if (const Node* record = node.As<Node>()) Spell(name, *record);
                                         }};

constexpr MapNodeHandlerEntry kMapNodeHandlers[] = {
    kHandlerOf<ACPI_HID_DEVICE_PATH>,
    kHandlerOf<ATAPI_DEVICE_PATH>,
    kHandlerOf<SCSI_DEVICE_PATH>,
    kHandlerOf<FIBRECHANNEL_DEVICE_PATH>,
    kHandlerOf<F1394_DEVICE_PATH>,
    kHandlerOf<USB_DEVICE_PATH>,
    kHandlerOf<I2O_DEVICE_PATH>,
    kHandlerOf<MAC_ADDR_DEVICE_PATH>,
    kHandlerOf<IPv4_DEVICE_PATH>,
    kHandlerOf<IPv6_DEVICE_PATH>,
    kHandlerOf<INFINIBAND_DEVICE_PATH>,
    kHandlerOf<UART_DEVICE_PATH>,
    kHandlerOf<DEVICE_LOGICAL_UNIT_DEVICE_PATH>,
    kHandlerOf<SATA_DEVICE_PATH>,
    kHandlerOf<HARDDRIVE_DEVICE_PATH>,
    kHandlerOf<CDROM_DEVICE_PATH>,
    {MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, SpellVendorNode},
    {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, SpellVendorNode},
};

// The index of the first of some sorted paths that does not come before a path.
size_t PlaceOf(DevicePathView path, const auto& sorted) {
  size_t index = 0;
  while (index < sorted.size() && CompareDevicePathsByText(sorted[index], path) < 0) ++index;
  return index;
}

bool HoldsAt(const MappingTable& table, size_t index, DevicePathView path) {
  return index < table.size() && CompareDevicePathsByText(table[index], path) == 0;
}

}  // namespace

ptrdiff_t CompareDevicePathsByText(DevicePathView first, DevicePathView second) {
  const Result<String> first_text = DevicePathToTextString(first, false, false);
  if (!first_text) return -1;
  const Result<String> second_text = DevicePathToTextString(second, false, false);
  return second_text ? CompareTextNoCase(*first_text, *second_text) : 1;
}

Result<Vector<DevicePathView>> SortedDevicePathsOf(const EFI_GUID& protocol) {
  Vector<DevicePathView> paths;
  for (const EFI_HANDLE handle : TRY(HandlesWith(protocol))) {
    if (const Result<DevicePathView> path = DevicePathOfHandle(handle)) TRY(paths.Insert(PlaceOf(*path, paths), *path));
  }
  return paths;
}

Result<MappingTable> BuildMappingTable() {
  MappingTable table;
  for (const EFI_GUID& protocol : {EFI_BLOCK_IO_PROTOCOL::kGuid, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid}) {
    for (const DevicePathView path : TRY(SortedDevicePathsOf(protocol))) {
      DevicePath hardware = TRY(BuildHardwareDevicePath(path));
      const size_t index = PlaceOf(hardware, table);
      if (!HoldsAt(table, index, hardware)) TRY(table.Insert(index, std::move(hardware)));
    }
  }
  return table;
}

Result<String> BuildConsistentName(DevicePathView device_path, const MappingTable& table) {
  const DevicePath hardware = TRY(BuildHardwareDevicePath(device_path));
  const size_t index = PlaceOf(hardware, table);
  if (!HoldsAt(table, index, hardware)) return EFI_NOT_FOUND;

  NameBuilder name(device_path);
  for (const DevicePathNode node : device_path) {
    for (const MapNodeHandlerEntry& handler : kMapNodeHandlers) {
      if (node.Is(handler.type, handler.sub_type)) handler.spell(name, node);
    }
  }
  return name.Finish(index);
}

}  // namespace lumvo::shell::inline lib
