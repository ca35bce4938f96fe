// DHCPv6 client: takes addresses for one identity association of an interface, or asks for information alone, lets
// its caller watch and steer each step, and parses packets.
#pragma once

#include "uefi/types.h"

enum EFI_DHCP6_STATE : uint32_t {
  Dhcp6Init,
  Dhcp6Selecting,
  Dhcp6Requesting,
  Dhcp6Declining,
  Dhcp6Confirming,
  Dhcp6Releasing,
  Dhcp6Bound,
  Dhcp6Renewing,
  Dhcp6Rebinding,
};

enum EFI_DHCP6_EVENT : uint32_t {
  Dhcp6SendSolicit,
  Dhcp6RcvdAdvertise,
  Dhcp6SelectAdvertise,
  Dhcp6SendRequest,
  Dhcp6RcvdReply,
  Dhcp6RcvdReconfigure,
  Dhcp6SendDecline,
  Dhcp6SendConfirm,
  Dhcp6SendRelease,
  Dhcp6EnterRenewing,
  Dhcp6EnterRebinding,
};

// OpCode and OpLen are in network order, as on the wire.
struct [[gnu::packed]] EFI_DHCP6_PACKET_OPTION {
  uint16_t OpCode;
  uint16_t OpLen;
  uint8_t Data[1];
};

// The message type is the first byte on the wire, the transaction id the next three.
struct [[gnu::packed]] EFI_DHCP6_HEADER {
  uint32_t MessageType : 8;
  uint32_t TransactionId : 24;
};
static_assert(sizeof(EFI_DHCP6_HEADER) == 4);

// Size is the room of the buffer, Length the bytes of Dhcp6 in use.
struct [[gnu::packed]] EFI_DHCP6_PACKET {
  uint32_t Size;
  uint32_t Length;
  struct [[gnu::packed]] {
    EFI_DHCP6_HEADER Header;
    uint8_t Option[1];
  } Dhcp6;
};
static_assert(sizeof(EFI_DHCP6_PACKET) == 13);

struct EFI_DHCP6_DUID {
  uint16_t Length;
  uint8_t Duid[1];
};

// Times in seconds; a count or duration of 0 has no limit.
struct EFI_DHCP6_RETRANSMISSION {
  uint32_t Irt;
  uint32_t Mrc;
  uint32_t Mrt;
  uint32_t Mrd;
};
static_assert(sizeof(EFI_DHCP6_RETRANSMISSION) == 16);

struct EFI_DHCP6_IA_ADDRESS {
  EFI_IPv6_ADDRESS IpAddress;
  uint32_t PreferredLifetime;
  uint32_t ValidLifetime;
};
static_assert(sizeof(EFI_DHCP6_IA_ADDRESS) == 24);

inline constexpr uint16_t Dhcp6OptIana = 3;
inline constexpr uint16_t Dhcp6OptIata = 4;

struct EFI_DHCP6_IA_DESCRIPTOR {
  uint16_t Type;  // Dhcp6OptIana or Dhcp6OptIata.
  uint32_t IaId;
};
static_assert(sizeof(EFI_DHCP6_IA_DESCRIPTOR) == 8);

struct EFI_DHCP6_IA {
  EFI_DHCP6_IA_DESCRIPTOR Descriptor;
  EFI_DHCP6_STATE State;
  struct EFI_DHCP6_PACKET* ReplyPacket;
  uint32_t IaAddressCount;
  EFI_DHCP6_IA_ADDRESS IaAddress[1];
};
static_assert(sizeof(EFI_DHCP6_IA) == 56);

// Both records are the caller's to free.
struct EFI_DHCP6_MODE_DATA {
  EFI_DHCP6_DUID* ClientId;
  EFI_DHCP6_IA* Ia;
};

struct EFI_DHCP6_PROTOCOL;

// A packet returned in new_packet is sent in place of the one given, and the client frees it.
using EFI_DHCP6_CALLBACK = EFI_STATUS (*)(EFI_DHCP6_PROTOCOL* self, void* context, EFI_DHCP6_STATE state,
                                          EFI_DHCP6_EVENT event, EFI_DHCP6_PACKET* packet,
                                          EFI_DHCP6_PACKET** new_packet);

using EFI_DHCP6_INFO_CALLBACK = EFI_STATUS (*)(EFI_DHCP6_PROTOCOL* self, void* context, EFI_DHCP6_PACKET* packet);

struct EFI_DHCP6_CONFIG_DATA {
  EFI_DHCP6_CALLBACK Dhcp6Callback;
  void* CallbackContext;
  uint32_t OptionCount;
  EFI_DHCP6_PACKET_OPTION** OptionList;
  EFI_DHCP6_IA_DESCRIPTOR IaDescriptor;
  EFI_EVENT IaInfoEvent;  // Null makes Start wait until the association is bound or has failed.
  BOOLEAN ReconfigureAccept;
  BOOLEAN RapidCommit;
  EFI_DHCP6_RETRANSMISSION* SolicitRetransmission;
};
static_assert(sizeof(EFI_DHCP6_CONFIG_DATA) == 64);

struct EFI_DHCP6_PROTOCOL {
  static constexpr EFI_GUID kGuid = "87C8BAD7-0595-4053-8297-DEDE395F5D5B"_guid;
  static constexpr EFI_GUID kServiceBindingGuid = "9FB9A8A1-2F4A-43A6-889C-D0F7B6C47AD5"_guid;

  EFI_STATUS (*GetModeData)(EFI_DHCP6_PROTOCOL* self, EFI_DHCP6_MODE_DATA* mode, EFI_DHCP6_CONFIG_DATA* configuration);
  EFI_STATUS (*Configure)(EFI_DHCP6_PROTOCOL* self, const EFI_DHCP6_CONFIG_DATA* configuration);
  EFI_STATUS (*Start)(EFI_DHCP6_PROTOCOL* self);
  EFI_STATUS (*InfoRequest)(EFI_DHCP6_PROTOCOL* self, BOOLEAN send_client_id, EFI_DHCP6_PACKET_OPTION* option_request,
                            uint32_t option_count, EFI_DHCP6_PACKET_OPTION** option_list,
                            EFI_DHCP6_RETRANSMISSION* retransmission, EFI_EVENT timeout_event,
                            EFI_DHCP6_INFO_CALLBACK reply_callback, void* callback_context);
  EFI_STATUS (*RenewRebind)(EFI_DHCP6_PROTOCOL* self, BOOLEAN rebind_request);
  EFI_STATUS (*Decline)(EFI_DHCP6_PROTOCOL* self, uint32_t address_count, const EFI_IPv6_ADDRESS* addresses);
  EFI_STATUS (*Release)(EFI_DHCP6_PROTOCOL* self, uint32_t address_count, const EFI_IPv6_ADDRESS* addresses);
  EFI_STATUS (*Stop)(EFI_DHCP6_PROTOCOL* self);
  EFI_STATUS (*Parse)(EFI_DHCP6_PROTOCOL* self, const EFI_DHCP6_PACKET* packet, uint32_t* option_count,
                      EFI_DHCP6_PACKET_OPTION** options);
};
static_assert(sizeof(EFI_DHCP6_PROTOCOL) == 72);
