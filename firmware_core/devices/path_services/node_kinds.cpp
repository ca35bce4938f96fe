// The text forms of the standard's nodes. A row is a name, a record, and the record's members in the text's order.
#include "firmware_core/devices/path_services/node_kinds.h"

#include "uefi/protocol/device_path.h"

// Within a KIND, AT names a member of its record.
#define KIND(name, record, ...)                                                                     \
  [&] {                                                                                             \
    using Record = record;                                                                          \
    return WithTailsPlaced({name, {Record::kType, Record::kSubType, sizeof(Record)}, __VA_ARGS__}); \
  }()
#define AT(member) \
  Place { offsetof(Record, member), sizeof(Record::member) }

namespace lumvo::firmware_core::devices::path_services {
namespace {

struct Place {
  uint8_t offset;
  uint8_t size;
};

constexpr uint8_t kHeaderSize = sizeof(EFI_DEVICE_PATH_PROTOCOL);
constexpr Field kType{&kDecimal, offsetof(EFI_DEVICE_PATH_PROTOCOL, Type), 1};
constexpr Field kSubType{&kDecimal, offsetof(EFI_DEVICE_PATH_PROTOCOL, SubType), 1};
constexpr Field kData{&kHexBytes, kHeaderSize};

constexpr char kIpProtocols[] = ",,,,,,TCP,,,,,,,,,,,UDP";

constexpr uint16_t kHeaderDigestBits = 0x0003;
constexpr uint16_t kDataDigestBits = 0x000C;
constexpr uint16_t kAuthenticationBits = 0x1C00;

constexpr Field As(const Codec& codec, Place place) { return {&codec, place.offset, place.size}; }
constexpr Field Choice(Place place, const char* names) { return {&kChoice, place.offset, place.size, true, names}; }
constexpr Field Tail(const Codec& codec) { return {&codec}; }

constexpr Field FullOnly(Field field) {
  field.in_display = false;
  return field;
}

constexpr Field LoginOption(uint16_t mask, const char* names) {
  return {&kChoice, offsetof(ISCSI_DEVICE_PATH, LoginOption), sizeof(uint16_t), true, names, mask};
}

constexpr NodeKind WithTailsPlaced(NodeKind kind) {
  for (Field& field : kind.fields) {
    if (field.size == 0) field.offset = kind.shape.fixed_size;
  }
  return kind;
}

constexpr Mark VendorShortcut(const EFI_GUID& guid) {
  return {offsetof(MESSAGING_VENDOR_DEVICE_PATH, Guid), sizeof(guid), guid, true};
}

constexpr NodeKind AcpiDevice(const char* name, uint32_t id) {
  return KIND(name, ACPI_HID_DEVICE_PATH, {As(kHex, AT(UID))}, {AT(HID).offset, sizeof(id), {.Data1 = id}});
}

constexpr NodeKind TerminalType(const char* name, const EFI_GUID& type) {
  return KIND(name, MESSAGING_VENDOR_DEVICE_PATH, {}, VendorShortcut(type));
}

constexpr NodeKind RamDisk(const char* name, const EFI_GUID& type) {
  return KIND(name, MEDIA_RAM_DISK_DEVICE_PATH,
              {As(kHex, AT(StartingAddr)), As(kHex, AT(EndingAddr)), As(kDecimal, AT(Instance))},
              {AT(TypeGuid).offset, sizeof(type), type});
}

constexpr NodeKind AnyOfType(const char* name, uint8_t type) {
  return {name, {type, NodeShape::kAny, kHeaderSize}, {kSubType, kData}};
}

}  // namespace

std::span<const NodeKind> NodeKinds() {
  static constexpr NodeKind kKinds[] = {
      KIND("Pci", PCI_DEVICE_PATH, {As(kHex, AT(Device)), As(kHex, AT(Function))}),
      KIND("PcCard", PCCARD_DEVICE_PATH, {As(kHex, AT(FunctionNumber))}),
      KIND("MemoryMapped", MEMMAP_DEVICE_PATH,
           {As(kHex, AT(MemoryType)), As(kHex, AT(StartingAddress)), As(kHex, AT(EndingAddress))}),
      KIND("VenHw", VENDOR_DEVICE_PATH, {As(kGuid, AT(Guid)), Tail(kHexBytes)}),
      KIND("Ctrl", CONTROLLER_DEVICE_PATH, {As(kHex, AT(ControllerNumber))}),
      KIND("BMC", BMC_DEVICE_PATH, {As(kHex, AT(InterfaceType)), As(kHex, AT(BaseAddress))}),

      AcpiDevice("PciRoot", PNP_ID_PCI_ROOT),
      AcpiDevice("PcieRoot", PNP_ID_PCI_EXPRESS_ROOT),
      AcpiDevice("Floppy", PNP_ID_FLOPPY),
      AcpiDevice("Keyboard", PNP_ID_KEYBOARD),
      AcpiDevice("Serial", PNP_ID_SERIAL_PORT),
      AcpiDevice("ParallelPort", PNP_ID_PARALLEL_PORT),
      KIND("Acpi", ACPI_HID_DEVICE_PATH, {As(kEisaId, AT(HID)), As(kHex, AT(UID))}),
      KIND("AcpiEx", ACPI_EXTENDED_HID_DEVICE_PATH,
           {As(kEisaId, AT(HID)), As(kEisaId, AT(CID)), As(kHex, AT(UID)), Tail(kAcpiTexts)}),
      {"AcpiAdr", {ACPI_DEVICE_PATH, ACPI_ADR_DP, kHeaderSize}, {{&kHexList, kHeaderSize}}},

      KIND("Ata", ATAPI_DEVICE_PATH,
           {FullOnly(Choice(AT(PrimarySecondary), "Primary,Secondary")),
            FullOnly(Choice(AT(SlaveMaster), "Master,Slave")), As(kHex, AT(Lun))}),
      KIND("Scsi", SCSI_DEVICE_PATH, {As(kHex, AT(Pun)), As(kHex, AT(Lun))}),
      KIND("Fibre", FIBRECHANNEL_DEVICE_PATH, {As(kHex, AT(WWN)), As(kHex, AT(Lun))}),
      KIND("FibreEx", FIBRECHANNELEX_DEVICE_PATH, {As(kBigEndianHex, AT(WWN)), As(kBigEndianHex, AT(Lun))}),
      KIND("I1394", F1394_DEVICE_PATH, {As(kHex, AT(Guid))}),
      KIND("USB", USB_DEVICE_PATH, {As(kHex, AT(ParentPortNumber)), As(kHex, AT(InterfaceNumber))}),
      KIND("I2O", I2O_DEVICE_PATH, {As(kHex, AT(Tid))}),
      KIND("Infiniband", INFINIBAND_DEVICE_PATH,
           {As(kHex, AT(ResourceFlags)), As(kGuid, AT(PortGid)), As(kHex, AT(ServiceId)), As(kHex, AT(TargetPortId)),
            As(kHex, AT(DeviceId))}),
      TerminalType("VenPcAnsi", EFI_PC_ANSI_GUID),
      TerminalType("VenVt100", EFI_VT_100_GUID),
      TerminalType("VenVt100Plus", EFI_VT_100_PLUS_GUID),
      TerminalType("VenUtf8", EFI_VT_UTF8_GUID),
      KIND("UartFlowCtrl", UART_FLOW_CONTROL_DEVICE_PATH, {Choice(AT(FlowControlMap), "None,Hardware,XonXoff")},
           VendorShortcut(DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL)),
      KIND("VenMsg", MESSAGING_VENDOR_DEVICE_PATH, {As(kGuid, AT(Guid)), Tail(kHexBytes)}),
      KIND("MAC", MAC_ADDR_DEVICE_PATH, {As(kMacAddress, AT(MacAddress)), As(kHex, AT(IfType))}),
      KIND("IPv4", IPv4_DEVICE_PATH,
           {As(kIpAddress, AT(RemoteIpAddress)), FullOnly(Choice(AT(Protocol), kIpProtocols)),
            FullOnly(Choice(AT(StaticIpAddress), "DHCP,Static")), FullOnly(As(kIpAddress, AT(LocalIpAddress))),
            FullOnly(As(kIpAddress, AT(GatewayIpAddress))), FullOnly(As(kIpAddress, AT(SubnetMask)))}),
      KIND("IPv6", IPv6_DEVICE_PATH,
           {As(kIpAddress, AT(RemoteIpAddress)), FullOnly(Choice(AT(Protocol), kIpProtocols)),
            FullOnly(Choice(AT(IpAddressOrigin), "Static,StatelessAutoConfigure,StatefulAutoConfigure")),
            FullOnly(As(kIpAddress, AT(LocalIpAddress))), FullOnly(As(kHex, AT(PrefixLength))),
            FullOnly(As(kIpAddress, AT(GatewayIpAddress)))}),
      KIND("Uart", UART_DEVICE_PATH,
           {Choice(AT(BaudRate), "DEFAULT"), Choice(AT(DataBits), "DEFAULT"), Choice(AT(Parity), "D,N,E,O,M,S"),
            Choice(AT(StopBits), "D,1,1.5,2")}),
      KIND("UsbClass", USB_CLASS_DEVICE_PATH,
           {As(kHex, AT(VendorId)), As(kHex, AT(ProductId)), As(kHex, AT(DeviceClass)), As(kHex, AT(DeviceSubClass)),
            As(kHex, AT(DeviceProtocol))}),
      KIND("UsbWwid", USB_WWID_DEVICE_PATH,
           {As(kHex, AT(VendorId)), As(kHex, AT(ProductId)), As(kHex, AT(InterfaceNumber)), Tail(kQuotedWideTail)}),
      KIND("Unit", DEVICE_LOGICAL_UNIT_DEVICE_PATH, {As(kHex, AT(Lun))}),
      KIND("Sata", SATA_DEVICE_PATH,
           {As(kHex, AT(HBAPortNumber)), As(kHex, AT(PortMultiplierPortNumber)), As(kHex, AT(Lun))}),
      KIND("iSCSI", ISCSI_DEVICE_PATH,
           {Tail(kTerminatedAsciiTail), As(kHex, AT(TargetPortalGroupTag)), As(kBigEndianHex, AT(Lun)),
            LoginOption(kHeaderDigestBits, "None,,CRC32C"), LoginOption(kDataDigestBits, "None,,CRC32C"),
            LoginOption(kAuthenticationBits, "CHAP_BI,,None,,CHAP_UNI"), Choice(AT(NetworkProtocol), "TCP")}),
      KIND("Vlan", VLAN_DEVICE_PATH, {As(kDecimal, AT(VlanId))}),
      KIND("NVMe", NVME_NAMESPACE_DEVICE_PATH, {As(kHex, AT(NamespaceId)), As(kDashedIdentifier, AT(NamespaceUuid))}),
      KIND("Uri", URI_DEVICE_PATH, {Tail(kAsciiTail)}),
      KIND("UFS", UFS_DEVICE_PATH, {As(kHex, AT(Pun)), As(kHex, AT(Lun))}),
      KIND("SD", SD_DEVICE_PATH, {As(kHex, AT(SlotNumber))}),
      KIND("eMMC", EMMC_DEVICE_PATH, {As(kHex, AT(SlotNumber))}),
      KIND("Dns", DNS_DEVICE_PATH, {Tail(kAddressList)}),

      KIND("HD", HARDDRIVE_DEVICE_PATH,
           {As(kDecimal, AT(PartitionNumber)), Choice(AT(SignatureType), ",MBR,GPT"),
            As(kPartitionSignature, AT(Signature)), FullOnly(As(kHex, AT(PartitionStart))),
            FullOnly(As(kHex, AT(PartitionSize)))}),
      KIND("CDROM", CDROM_DEVICE_PATH,
           {As(kHex, AT(BootEntry)), FullOnly(As(kHex, AT(PartitionStart))), FullOnly(As(kHex, AT(PartitionSize)))}),
      KIND("VenMedia", MEDIA_VENDOR_DEVICE_PATH, {As(kGuid, AT(Guid)), Tail(kHexBytes)}),
      KIND("Media", MEDIA_PROTOCOL_DEVICE_PATH, {As(kGuid, AT(Protocol))}),
      KIND("FvFile", MEDIA_FW_VOL_FILEPATH_DEVICE_PATH, {As(kGuid, AT(FvFileName))}),
      KIND("Fv", MEDIA_FW_VOL_DEVICE_PATH, {As(kGuid, AT(FvName))}),
      KIND("Offset", MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH,
           {As(kHex, AT(StartingOffset)), As(kHex, AT(EndingOffset))}),
      RamDisk("VirtualDisk", EFI_VIRTUAL_DISK_GUID),
      RamDisk("VirtualCD", EFI_VIRTUAL_CD_GUID),
      RamDisk("PersistentVirtualDisk", EFI_PERSISTENT_VIRTUAL_DISK_GUID),
      RamDisk("PersistentVirtualCD", EFI_PERSISTENT_VIRTUAL_CD_GUID),
      KIND("RamDisk", MEDIA_RAM_DISK_DEVICE_PATH,
           {As(kHex, AT(StartingAddr)), As(kHex, AT(EndingAddr)), As(kDecimal, AT(Instance)), As(kGuid, AT(TypeGuid))}),

      KIND("BBS", BBS_BBS_DEVICE_PATH,
           {Choice(AT(DeviceType), ",Floppy,HD,CDROM,PCMCIA,USB,Network"), Tail(kTerminatedAsciiTail),
            FullOnly(As(kHex, AT(StatusFlag)))}),

      AnyOfType("HardwarePath", HARDWARE_DEVICE_PATH),
      AnyOfType("AcpiPath", ACPI_DEVICE_PATH),
      AnyOfType("Msg", MESSAGING_DEVICE_PATH),
      AnyOfType("MediaPath", MEDIA_DEVICE_PATH),
      AnyOfType("BbsPath", BBS_DEVICE_PATH),
      {"Path", {NodeShape::kAny, NodeShape::kAny, kHeaderSize}, {kType, kSubType, kData}},
  };
  return kKinds;
}

}  // namespace lumvo::firmware_core::devices::path_services
