// Device paths: a chain of unaligned nodes that says where a device or a file is. Each record is the fixed part of its
// node; the comment says what follows it.
#pragma once

#include "uefi/types.h"

struct [[gnu::packed]] EFI_DEVICE_PATH_PROTOCOL {
  static constexpr EFI_GUID kGuid = "09576E91-6D3F-11D2-8E39-00A0C969723B"_guid;

  uint8_t Type;
  uint8_t SubType;
  uint16_t Length;  // Of the whole node, this header included.
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);

inline constexpr uint8_t HARDWARE_DEVICE_PATH = 0x01;
inline constexpr uint8_t ACPI_DEVICE_PATH = 0x02;
inline constexpr uint8_t MESSAGING_DEVICE_PATH = 0x03;
inline constexpr uint8_t MEDIA_DEVICE_PATH = 0x04;
inline constexpr uint8_t BBS_DEVICE_PATH = 0x05;
inline constexpr uint8_t END_DEVICE_PATH_TYPE = 0x7F;

inline constexpr uint8_t END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;
inline constexpr uint8_t END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;

// Hardware nodes.

inline constexpr uint8_t HW_PCI_DP = 0x01;
inline constexpr uint8_t HW_PCCARD_DP = 0x02;
inline constexpr uint8_t HW_MEMMAP_DP = 0x03;
inline constexpr uint8_t HW_VENDOR_DP = 0x04;
inline constexpr uint8_t HW_CONTROLLER_DP = 0x05;
inline constexpr uint8_t HW_BMC_DP = 0x06;

struct [[gnu::packed]] PCI_DEVICE_PATH {
  static constexpr uint8_t kType = HARDWARE_DEVICE_PATH, kSubType = HW_PCI_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t Function;
  uint8_t Device;
};
static_assert(sizeof(PCI_DEVICE_PATH) == 6);

struct [[gnu::packed]] PCCARD_DEVICE_PATH {
  static constexpr uint8_t kType = HARDWARE_DEVICE_PATH, kSubType = HW_PCCARD_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t FunctionNumber;
};
static_assert(sizeof(PCCARD_DEVICE_PATH) == 5);

struct [[gnu::packed]] MEMMAP_DEVICE_PATH {
  static constexpr uint8_t kType = HARDWARE_DEVICE_PATH, kSubType = HW_MEMMAP_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t MemoryType;
  EFI_PHYSICAL_ADDRESS StartingAddress;
  EFI_PHYSICAL_ADDRESS EndingAddress;
};
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24);

// The vendor's own data follows, here and in the messaging and media forms.
struct [[gnu::packed]] VENDOR_DEVICE_PATH {
  static constexpr uint8_t kType = HARDWARE_DEVICE_PATH, kSubType = HW_VENDOR_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
};
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20);

struct [[gnu::packed]] CONTROLLER_DEVICE_PATH {
  static constexpr uint8_t kType = HARDWARE_DEVICE_PATH, kSubType = HW_CONTROLLER_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t ControllerNumber;
};
static_assert(sizeof(CONTROLLER_DEVICE_PATH) == 8);

struct [[gnu::packed]] BMC_DEVICE_PATH {
  static constexpr uint8_t kType = HARDWARE_DEVICE_PATH, kSubType = HW_BMC_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t InterfaceType;
  uint64_t BaseAddress;
};
static_assert(sizeof(BMC_DEVICE_PATH) == 13);

// ACPI nodes.

inline constexpr uint8_t ACPI_DP = 0x01;
inline constexpr uint8_t ACPI_EXTENDED_DP = 0x02;
inline constexpr uint8_t ACPI_ADR_DP = 0x03;

// The compressed form of "PNPxxxx".
inline constexpr uint32_t PNP_EISA_ID_CONST = 0x41D0;
constexpr uint32_t EISA_PNP_ID(uint16_t product) { return uint32_t{product} << 16 | PNP_EISA_ID_CONST; }

inline constexpr uint32_t PNP_ID_PCI_ROOT = EISA_PNP_ID(0x0A03);
inline constexpr uint32_t PNP_ID_PCI_EXPRESS_ROOT = EISA_PNP_ID(0x0A08);
inline constexpr uint32_t PNP_ID_KEYBOARD = EISA_PNP_ID(0x0301);
inline constexpr uint32_t PNP_ID_PARALLEL_PORT = EISA_PNP_ID(0x0401);
inline constexpr uint32_t PNP_ID_SERIAL_PORT = EISA_PNP_ID(0x0501);
inline constexpr uint32_t PNP_ID_FLOPPY = EISA_PNP_ID(0x0604);

struct [[gnu::packed]] ACPI_HID_DEVICE_PATH {
  static constexpr uint8_t kType = ACPI_DEVICE_PATH, kSubType = ACPI_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t HID;
  uint32_t UID;
};
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12);

// Three terminated ASCII texts follow: HID, UID and CID.
struct [[gnu::packed]] ACPI_EXTENDED_HID_DEVICE_PATH {
  static constexpr uint8_t kType = ACPI_DEVICE_PATH, kSubType = ACPI_EXTENDED_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t HID;
  uint32_t UID;
  uint32_t CID;
};
static_assert(sizeof(ACPI_EXTENDED_HID_DEVICE_PATH) == 16);

// More addresses may follow.
struct [[gnu::packed]] ACPI_ADR_DEVICE_PATH {
  static constexpr uint8_t kType = ACPI_DEVICE_PATH, kSubType = ACPI_ADR_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t ADR;
};
static_assert(sizeof(ACPI_ADR_DEVICE_PATH) == 8);

// Messaging nodes.

inline constexpr uint8_t MSG_ATAPI_DP = 0x01;
inline constexpr uint8_t MSG_SCSI_DP = 0x02;
inline constexpr uint8_t MSG_FIBRECHANNEL_DP = 0x03;
inline constexpr uint8_t MSG_1394_DP = 0x04;
inline constexpr uint8_t MSG_USB_DP = 0x05;
inline constexpr uint8_t MSG_I2O_DP = 0x06;
inline constexpr uint8_t MSG_INFINIBAND_DP = 0x09;
inline constexpr uint8_t MSG_VENDOR_DP = 0x0A;
inline constexpr uint8_t MSG_MAC_ADDR_DP = 0x0B;
inline constexpr uint8_t MSG_IPv4_DP = 0x0C;
inline constexpr uint8_t MSG_IPv6_DP = 0x0D;
inline constexpr uint8_t MSG_UART_DP = 0x0E;
inline constexpr uint8_t MSG_USB_CLASS_DP = 0x0F;
inline constexpr uint8_t MSG_USB_WWID_DP = 0x10;
inline constexpr uint8_t MSG_DEVICE_LOGICAL_UNIT_DP = 0x11;
inline constexpr uint8_t MSG_SATA_DP = 0x12;
inline constexpr uint8_t MSG_ISCSI_DP = 0x13;
inline constexpr uint8_t MSG_VLAN_DP = 0x14;
inline constexpr uint8_t MSG_FIBRECHANNELEX_DP = 0x15;
inline constexpr uint8_t MSG_SASEX_DP = 0x16;
inline constexpr uint8_t MSG_NVME_NAMESPACE_DP = 0x17;
inline constexpr uint8_t MSG_URI_DP = 0x18;
inline constexpr uint8_t MSG_UFS_DP = 0x19;
inline constexpr uint8_t MSG_SD_DP = 0x1A;
inline constexpr uint8_t MSG_BLUETOOTH_DP = 0x1B;
inline constexpr uint8_t MSG_WIFI_DP = 0x1C;
inline constexpr uint8_t MSG_EMMC_DP = 0x1D;
inline constexpr uint8_t MSG_DNS_DP = 0x1F;

struct [[gnu::packed]] ATAPI_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_ATAPI_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t PrimarySecondary;
  uint8_t SlaveMaster;
  uint16_t Lun;
};
static_assert(sizeof(ATAPI_DEVICE_PATH) == 8);

struct [[gnu::packed]] SCSI_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_SCSI_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t Pun;
  uint16_t Lun;
};
static_assert(sizeof(SCSI_DEVICE_PATH) == 8);

struct [[gnu::packed]] FIBRECHANNEL_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_FIBRECHANNEL_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t Reserved;
  uint64_t WWN;
  uint64_t Lun;
};
static_assert(sizeof(FIBRECHANNEL_DEVICE_PATH) == 24);

struct [[gnu::packed]] F1394_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_1394_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t Reserved;
  uint64_t Guid;
};
static_assert(sizeof(F1394_DEVICE_PATH) == 16);

struct [[gnu::packed]] USB_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_USB_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t ParentPortNumber;
  uint8_t InterfaceNumber;
};
static_assert(sizeof(USB_DEVICE_PATH) == 6);

struct [[gnu::packed]] I2O_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_I2O_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t Tid;
};
static_assert(sizeof(I2O_DEVICE_PATH) == 8);

struct [[gnu::packed]] INFINIBAND_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_INFINIBAND_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t ResourceFlags;
  uint8_t PortGid[16];
  uint64_t ServiceId;
  uint64_t TargetPortId;
  uint64_t DeviceId;
};
static_assert(sizeof(INFINIBAND_DEVICE_PATH) == 48);

struct [[gnu::packed]] MESSAGING_VENDOR_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_VENDOR_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
};
static_assert(sizeof(MESSAGING_VENDOR_DEVICE_PATH) == 20);

// A terminal is a messaging vendor node with one of these.
inline constexpr EFI_GUID EFI_PC_ANSI_GUID = "E0C14753-F9BE-11D2-9A0C-0090273FC14D"_guid;
inline constexpr EFI_GUID EFI_VT_100_GUID = "DFA66065-B419-11D3-9A2D-0090273FC14D"_guid;
inline constexpr EFI_GUID EFI_VT_100_PLUS_GUID = "7BAEC70B-57E0-4C76-8E87-2F9E28088343"_guid;
inline constexpr EFI_GUID EFI_VT_UTF8_GUID = "AD15A0D6-8BEC-4ACF-A073-D01DE77E2D88"_guid;
inline constexpr EFI_GUID kTtyTerminalGuid = "7D916D80-5BB1-458C-A48F-E25FDD51EF94"_guid;
inline constexpr EFI_GUID kLinuxTerminalGuid = "E4364A7F-F825-430E-9D3A-9C9BE6817CA5"_guid;
inline constexpr EFI_GUID kXtermR6TerminalGuid = "FBFCA56B-BB36-4B78-AAAB-BE1B97EC7CCB"_guid;
inline constexpr EFI_GUID kVt400TerminalGuid = "8E46DDDD-3D49-4A9D-B875-3C086F6AA2BD"_guid;
inline constexpr EFI_GUID kScoTerminalGuid = "FC7DD6E0-813C-434D-B4DA-3BD649E9E15A"_guid;

inline constexpr EFI_GUID kTerminalTypeGuids[] = {EFI_PC_ANSI_GUID,     EFI_VT_100_GUID,    EFI_VT_100_PLUS_GUID,
                                                  EFI_VT_UTF8_GUID,     kTtyTerminalGuid,   kLinuxTerminalGuid,
                                                  kXtermR6TerminalGuid, kVt400TerminalGuid, kScoTerminalGuid};

inline constexpr EFI_GUID DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL = "37499A9D-542F-4C89-A026-35DA142094E4"_guid;

inline constexpr uint32_t UART_FLOW_CONTROL_HARDWARE = 0x01;
inline constexpr uint32_t UART_FLOW_CONTROL_XON_XOFF = 0x02;

struct [[gnu::packed]] UART_FLOW_CONTROL_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_VENDOR_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  uint32_t FlowControlMap;
};
static_assert(sizeof(UART_FLOW_CONTROL_DEVICE_PATH) == 24);

struct [[gnu::packed]] MAC_ADDR_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_MAC_ADDR_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_MAC_ADDRESS MacAddress;
  uint8_t IfType;
};
static_assert(sizeof(MAC_ADDR_DEVICE_PATH) == 37);

struct [[gnu::packed]] IPv4_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_IPv4_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv4_ADDRESS LocalIpAddress;
  EFI_IPv4_ADDRESS RemoteIpAddress;
  uint16_t LocalPort;
  uint16_t RemotePort;
  uint16_t Protocol;
  BOOLEAN StaticIpAddress;
  EFI_IPv4_ADDRESS GatewayIpAddress;
  EFI_IPv4_ADDRESS SubnetMask;
};
static_assert(sizeof(IPv4_DEVICE_PATH) == 27);

struct [[gnu::packed]] IPv6_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_IPv6_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv6_ADDRESS LocalIpAddress;
  EFI_IPv6_ADDRESS RemoteIpAddress;
  uint16_t LocalPort;
  uint16_t RemotePort;
  uint16_t Protocol;
  uint8_t IpAddressOrigin;
  uint8_t PrefixLength;
  EFI_IPv6_ADDRESS GatewayIpAddress;
};
static_assert(sizeof(IPv6_DEVICE_PATH) == 60);

struct [[gnu::packed]] UART_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_UART_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t Reserved;
  uint64_t BaudRate;
  uint8_t DataBits;
  uint8_t Parity;
  uint8_t StopBits;
};
static_assert(sizeof(UART_DEVICE_PATH) == 19);

struct [[gnu::packed]] USB_CLASS_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_USB_CLASS_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t VendorId;
  uint16_t ProductId;
  uint8_t DeviceClass;
  uint8_t DeviceSubClass;
  uint8_t DeviceProtocol;
};
static_assert(sizeof(USB_CLASS_DEVICE_PATH) == 11);

// The last characters of the serial number follow, in UTF-16.
struct [[gnu::packed]] USB_WWID_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_USB_WWID_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t InterfaceNumber;
  uint16_t VendorId;
  uint16_t ProductId;
};
static_assert(sizeof(USB_WWID_DEVICE_PATH) == 10);

struct [[gnu::packed]] DEVICE_LOGICAL_UNIT_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_DEVICE_LOGICAL_UNIT_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t Lun;
};
static_assert(sizeof(DEVICE_LOGICAL_UNIT_DEVICE_PATH) == 5);

struct [[gnu::packed]] SATA_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_SATA_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t HBAPortNumber;
  uint16_t PortMultiplierPortNumber;
  uint16_t Lun;
};
static_assert(sizeof(SATA_DEVICE_PATH) == 10);

// The target's name follows, in ASCII.
struct [[gnu::packed]] ISCSI_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_ISCSI_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t NetworkProtocol;
  uint16_t LoginOption;
  uint64_t Lun;
  uint16_t TargetPortalGroupTag;
};
static_assert(sizeof(ISCSI_DEVICE_PATH) == 18);

struct [[gnu::packed]] VLAN_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_VLAN_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t VlanId;
};
static_assert(sizeof(VLAN_DEVICE_PATH) == 6);

struct [[gnu::packed]] FIBRECHANNELEX_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_FIBRECHANNELEX_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t Reserved;
  uint8_t WWN[8];
  uint8_t Lun[8];
};
static_assert(sizeof(FIBRECHANNELEX_DEVICE_PATH) == 24);

struct [[gnu::packed]] SASEX_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_SASEX_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t SasAddress[8];
  uint8_t Lun[8];
  uint16_t DeviceTopology;
  uint16_t RelativeTargetPort;
};
static_assert(sizeof(SASEX_DEVICE_PATH) == 24);

struct [[gnu::packed]] NVME_NAMESPACE_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_NVME_NAMESPACE_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t NamespaceId;
  uint64_t NamespaceUuid;
};
static_assert(sizeof(NVME_NAMESPACE_DEVICE_PATH) == 16);

// The URI follows, in ASCII; it may be empty.
struct [[gnu::packed]] URI_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_URI_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
};
static_assert(sizeof(URI_DEVICE_PATH) == 4);

struct [[gnu::packed]] UFS_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_UFS_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t Pun;
  uint8_t Lun;
};
static_assert(sizeof(UFS_DEVICE_PATH) == 6);

struct [[gnu::packed]] SD_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_SD_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t SlotNumber;
};
static_assert(sizeof(SD_DEVICE_PATH) == 5);

struct [[gnu::packed]] EMMC_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_EMMC_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t SlotNumber;
};
static_assert(sizeof(EMMC_DEVICE_PATH) == 5);

// The servers' addresses follow, 16 bytes each.
struct [[gnu::packed]] DNS_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_DNS_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint8_t IsIPv6;
};
static_assert(sizeof(DNS_DEVICE_PATH) == 5);

// Media nodes.

inline constexpr uint8_t MEDIA_HARDDRIVE_DP = 0x01;
inline constexpr uint8_t MEDIA_CDROM_DP = 0x02;
inline constexpr uint8_t MEDIA_VENDOR_DP = 0x03;
inline constexpr uint8_t MEDIA_FILEPATH_DP = 0x04;
inline constexpr uint8_t MEDIA_PROTOCOL_DP = 0x05;
inline constexpr uint8_t MEDIA_PIWG_FW_FILE_DP = 0x06;
inline constexpr uint8_t MEDIA_PIWG_FW_VOL_DP = 0x07;
inline constexpr uint8_t MEDIA_RELATIVE_OFFSET_RANGE_DP = 0x08;
inline constexpr uint8_t MEDIA_RAM_DISK_DP = 0x09;

inline constexpr uint8_t MBR_TYPE_PCAT = 0x01;
inline constexpr uint8_t MBR_TYPE_EFI_PARTITION_TABLE_HEADER = 0x02;
inline constexpr uint8_t NO_DISK_SIGNATURE = 0x00;
inline constexpr uint8_t SIGNATURE_TYPE_MBR = 0x01;
inline constexpr uint8_t SIGNATURE_TYPE_GUID = 0x02;

struct [[gnu::packed]] HARDDRIVE_DEVICE_PATH {
  static constexpr uint8_t kType = MEDIA_DEVICE_PATH, kSubType = MEDIA_HARDDRIVE_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t PartitionNumber;
  uint64_t PartitionStart;
  uint64_t PartitionSize;
  uint8_t Signature[16];
  uint8_t MBRType;
  uint8_t SignatureType;
};
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42);

struct [[gnu::packed]] CDROM_DEVICE_PATH {
  static constexpr uint8_t kType = MEDIA_DEVICE_PATH, kSubType = MEDIA_CDROM_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t BootEntry;
  uint64_t PartitionStart;
  uint64_t PartitionSize;
};
static_assert(sizeof(CDROM_DEVICE_PATH) == 24);

struct [[gnu::packed]] MEDIA_VENDOR_DEVICE_PATH {
  static constexpr uint8_t kType = MEDIA_DEVICE_PATH, kSubType = MEDIA_VENDOR_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
};
static_assert(sizeof(MEDIA_VENDOR_DEVICE_PATH) == 20);

// The terminated path name follows.
struct [[gnu::packed]] FILEPATH_DEVICE_PATH {
  static constexpr uint8_t kType = MEDIA_DEVICE_PATH, kSubType = MEDIA_FILEPATH_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
};
static_assert(sizeof(FILEPATH_DEVICE_PATH) == 4);

struct [[gnu::packed]] MEDIA_PROTOCOL_DEVICE_PATH {
  static constexpr uint8_t kType = MEDIA_DEVICE_PATH, kSubType = MEDIA_PROTOCOL_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Protocol;
};
static_assert(sizeof(MEDIA_PROTOCOL_DEVICE_PATH) == 20);

struct [[gnu::packed]] MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  static constexpr uint8_t kType = MEDIA_DEVICE_PATH, kSubType = MEDIA_PIWG_FW_FILE_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
};
static_assert(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20);

struct [[gnu::packed]] MEDIA_FW_VOL_DEVICE_PATH {
  static constexpr uint8_t kType = MEDIA_DEVICE_PATH, kSubType = MEDIA_PIWG_FW_VOL_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvName;
};
static_assert(sizeof(MEDIA_FW_VOL_DEVICE_PATH) == 20);

struct [[gnu::packed]] MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH {
  static constexpr uint8_t kType = MEDIA_DEVICE_PATH, kSubType = MEDIA_RELATIVE_OFFSET_RANGE_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint32_t Reserved;
  uint64_t StartingOffset;
  uint64_t EndingOffset;
};
static_assert(sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH) == 24);

struct [[gnu::packed]] MEDIA_RAM_DISK_DEVICE_PATH {
  static constexpr uint8_t kType = MEDIA_DEVICE_PATH, kSubType = MEDIA_RAM_DISK_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint64_t StartingAddr;
  uint64_t EndingAddr;
  EFI_GUID TypeGuid;
  uint16_t Instance;
};
static_assert(sizeof(MEDIA_RAM_DISK_DEVICE_PATH) == 38);

inline constexpr EFI_GUID EFI_VIRTUAL_DISK_GUID = "77AB535A-45FC-624B-5560-F7B281D1F96E"_guid;
inline constexpr EFI_GUID EFI_VIRTUAL_CD_GUID = "3D5ABD30-4175-87CE-6D64-D2ADE523C4BB"_guid;
inline constexpr EFI_GUID EFI_PERSISTENT_VIRTUAL_DISK_GUID = "5CEA02C9-4D07-69D3-269F-4496FBE096F9"_guid;
inline constexpr EFI_GUID EFI_PERSISTENT_VIRTUAL_CD_GUID = "08018188-42CD-BB48-100F-5387D53DED3D"_guid;

// Legacy boot nodes.

inline constexpr uint8_t BBS_BBS_DP = 0x01;

// A terminated ASCII description follows.
struct [[gnu::packed]] BBS_BBS_DEVICE_PATH {
  static constexpr uint8_t kType = BBS_DEVICE_PATH, kSubType = BBS_BBS_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  uint16_t DeviceType;
  uint16_t StatusFlag;
};
static_assert(sizeof(BBS_BBS_DEVICE_PATH) == 8);
