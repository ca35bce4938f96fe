// IPv6: each child of the service sends and receives datagrams of its own configuration on one interface, and can
// read and change the interface's routes and neighbor cache.
#pragma once

#include "uefi/protocol/managed_network.h"

struct EFI_IP6_CONFIG_DATA {
  uint8_t DefaultProtocol;  // The next header that Transmit writes when a datagram brings none of its own.
  BOOLEAN AcceptAnyProtocol;
  BOOLEAN AcceptIcmpErrors;
  BOOLEAN AcceptPromiscuous;
  EFI_IPv6_ADDRESS DestinationAddress;  // :: accepts any source and sends nowhere by default.
  EFI_IPv6_ADDRESS StationAddress;      // :: lets the layer choose the source for each destination.
  uint8_t TrafficClass;
  uint8_t HopLimit;
  uint32_t FlowLabel;
  uint32_t ReceiveTimeout;
  uint32_t TransmitTimeout;
};
static_assert(sizeof(EFI_IP6_CONFIG_DATA) == 52);

struct EFI_IP6_ADDRESS_INFO {
  EFI_IPv6_ADDRESS Address;
  uint8_t PrefixLength;
};
static_assert(sizeof(EFI_IP6_ADDRESS_INFO) == 17);

struct EFI_IP6_ROUTE_TABLE {
  EFI_IPv6_ADDRESS Gateway;
  EFI_IPv6_ADDRESS Destination;
  uint8_t PrefixLength;
};
static_assert(sizeof(EFI_IP6_ROUTE_TABLE) == 33);

enum EFI_IP6_NEIGHBOR_STATE : uint32_t {
  EfiNeighborInComplete,
  EfiNeighborReachable,
  EfiNeighborStale,
  EfiNeighborDelay,
  EfiNeighborProbe,
};

struct EFI_IP6_NEIGHBOR_CACHE {
  EFI_IPv6_ADDRESS Neighbor;
  EFI_MAC_ADDRESS LinkAddress;
  EFI_IP6_NEIGHBOR_STATE State;
};
static_assert(sizeof(EFI_IP6_NEIGHBOR_CACHE) == 52);

struct EFI_IP6_ICMP_TYPE {
  uint8_t Type;
  uint8_t Code;
};

// ICMPv6 message types and codes.
inline constexpr uint8_t ICMP_V6_DEST_UNREACHABLE = 0x01;
inline constexpr uint8_t ICMP_V6_PACKET_TOO_BIG = 0x02;
inline constexpr uint8_t ICMP_V6_TIME_EXCEEDED = 0x03;
inline constexpr uint8_t ICMP_V6_PARAMETER_PROBLEM = 0x04;
inline constexpr uint8_t ICMP_V6_ECHO_REQUEST = 0x80;
inline constexpr uint8_t ICMP_V6_ECHO_REPLY = 0x81;
inline constexpr uint8_t ICMP_V6_LISTENER_QUERY = 0x82;
inline constexpr uint8_t ICMP_V6_LISTENER_REPORT = 0x83;
inline constexpr uint8_t ICMP_V6_LISTENER_DONE = 0x84;
inline constexpr uint8_t ICMP_V6_ROUTER_SOLICIT = 0x85;
inline constexpr uint8_t ICMP_V6_ROUTER_ADVERTISE = 0x86;
inline constexpr uint8_t ICMP_V6_NEIGHBOR_SOLICIT = 0x87;
inline constexpr uint8_t ICMP_V6_NEIGHBOR_ADVERTISE = 0x88;
inline constexpr uint8_t ICMP_V6_REDIRECT = 0x89;
inline constexpr uint8_t ICMP_V6_LISTENER_REPORT_2 = 0x8F;

inline constexpr uint8_t ICMP_V6_NO_ROUTE_TO_DEST = 0x0;
inline constexpr uint8_t ICMP_V6_COMM_PROHIBITED = 0x1;
inline constexpr uint8_t ICMP_V6_BEYOND_SCOPE = 0x2;
inline constexpr uint8_t ICMP_V6_ADDR_UNREACHABLE = 0x3;
inline constexpr uint8_t ICMP_V6_PORT_UNREACHABLE = 0x4;
inline constexpr uint8_t ICMP_V6_SOURCE_ADDR_FAILED = 0x5;
inline constexpr uint8_t ICMP_V6_ROUTE_REJECTED = 0x6;

inline constexpr uint8_t ICMP_V6_TIMEOUT_HOP_LIMIT = 0x0;
inline constexpr uint8_t ICMP_V6_TIMEOUT_REASSEMBLE = 0x1;

inline constexpr uint8_t ICMP_V6_ERRONEOUS_HEADER = 0x0;
inline constexpr uint8_t ICMP_V6_UNRECOGNIZE_NEXT_HDR = 0x1;
inline constexpr uint8_t ICMP_V6_UNRECOGNIZE_OPTION = 0x2;

// The lists are the caller's to free.
struct EFI_IP6_MODE_DATA {
  BOOLEAN IsStarted;
  uint32_t MaxPacketSize;
  EFI_IP6_CONFIG_DATA ConfigData;
  BOOLEAN IsConfigured;
  uint32_t AddressCount;
  EFI_IP6_ADDRESS_INFO* AddressList;
  uint32_t GroupCount;
  EFI_IPv6_ADDRESS* GroupTable;
  uint32_t RouteCount;
  EFI_IP6_ROUTE_TABLE* RouteTable;
  uint32_t NeighborCount;
  EFI_IP6_NEIGHBOR_CACHE* NeighborCache;
  uint32_t PrefixCount;
  EFI_IP6_ADDRESS_INFO* PrefixTable;
  uint32_t IcmpTypeCount;
  EFI_IP6_ICMP_TYPE* IcmpTypeList;
};
static_assert(sizeof(EFI_IP6_MODE_DATA) == 160);

// The fixed header as it stands on the wire: multi-byte fields in network order.
struct [[gnu::packed]] EFI_IP6_HEADER {
  uint8_t TrafficClassH : 4;
  uint8_t Version : 4;
  uint8_t FlowLabelH : 4;
  uint8_t TrafficClassL : 4;
  uint16_t FlowLabelL;
  uint16_t PayloadLength;
  uint8_t NextHeader;
  uint8_t HopLimit;
  EFI_IPv6_ADDRESS SourceAddress;
  EFI_IPv6_ADDRESS DestinationAddress;
};
static_assert(sizeof(EFI_IP6_HEADER) == 40);

struct EFI_IP6_FRAGMENT_DATA {
  uint32_t FragmentLength;
  void* FragmentBuffer;
};
static_assert(sizeof(EFI_IP6_FRAGMENT_DATA) == 16);

// HeaderLength covers the fixed header and the extension headers that Header points to.
struct EFI_IP6_RECEIVE_DATA {
  EFI_TIME TimeStamp;
  EFI_EVENT RecycleSignal;
  uint32_t HeaderLength;
  EFI_IP6_HEADER* Header;
  uint32_t DataLength;
  uint32_t FragmentCount;
  EFI_IP6_FRAGMENT_DATA FragmentTable[1];
};
static_assert(sizeof(EFI_IP6_RECEIVE_DATA) == 64);

struct EFI_IP6_OVERRIDE_DATA {
  uint8_t Protocol;
  uint8_t HopLimit;
  uint32_t FlowLabel;
};
static_assert(sizeof(EFI_IP6_OVERRIDE_DATA) == 8);

// With extension headers, NextHeader names the first of them; the last one's names the payload.
struct EFI_IP6_TRANSMIT_DATA {
  EFI_IPv6_ADDRESS DestinationAddress;
  EFI_IP6_OVERRIDE_DATA* OverrideData;
  uint32_t ExtHdrsLength;
  void* ExtHdrs;
  uint8_t NextHeader;
  uint32_t DataLength;
  uint32_t FragmentCount;
  EFI_IP6_FRAGMENT_DATA FragmentTable[1];
};
static_assert(sizeof(EFI_IP6_TRANSMIT_DATA) == 72);

struct EFI_IP6_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  union {
    EFI_IP6_RECEIVE_DATA* RxData;
    EFI_IP6_TRANSMIT_DATA* TxData;
  } Packet;
};
static_assert(sizeof(EFI_IP6_COMPLETION_TOKEN) == 24);

struct EFI_IP6_PROTOCOL {
  static constexpr EFI_GUID kGuid = "2C8759D5-5C2D-66EF-925F-B66C101957E2"_guid;
  static constexpr EFI_GUID kServiceBindingGuid = "EC835DD3-FE0F-617B-A621-B350C3E13388"_guid;

  EFI_STATUS (*GetModeData)(EFI_IP6_PROTOCOL* self, EFI_IP6_MODE_DATA* mode,
                            EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                            EFI_SIMPLE_NETWORK_MODE* network_mode);
  EFI_STATUS (*Configure)(EFI_IP6_PROTOCOL* self, const EFI_IP6_CONFIG_DATA* configuration);
  EFI_STATUS (*Groups)(EFI_IP6_PROTOCOL* self, BOOLEAN join, const EFI_IPv6_ADDRESS* group);
  EFI_STATUS (*Routes)(EFI_IP6_PROTOCOL* self, BOOLEAN delete_route, const EFI_IPv6_ADDRESS* destination,
                       uint8_t prefix_length, const EFI_IPv6_ADDRESS* gateway);
  EFI_STATUS (*Neighbors)(EFI_IP6_PROTOCOL* self, BOOLEAN delete_flag, const EFI_IPv6_ADDRESS* target,
                          const EFI_MAC_ADDRESS* link_address, uint32_t timeout, BOOLEAN override);
  EFI_STATUS (*Transmit)(EFI_IP6_PROTOCOL* self, EFI_IP6_COMPLETION_TOKEN* token);
  EFI_STATUS (*Receive)(EFI_IP6_PROTOCOL* self, EFI_IP6_COMPLETION_TOKEN* token);
  EFI_STATUS (*Cancel)(EFI_IP6_PROTOCOL* self, EFI_IP6_COMPLETION_TOKEN* token);
  EFI_STATUS (*Poll)(EFI_IP6_PROTOCOL* self);
};
static_assert(sizeof(EFI_IP6_PROTOCOL) == 72);
