// DNS over IPv6: each child resolves host names through the servers that it is given or that the interface knows.
#pragma once

#include "uefi/protocol/dns4.h"

struct EFI_DNS6_CONFIG_DATA {
  BOOLEAN EnableDnsCache;
  uint8_t Protocol;  // 17 for UDP.
  EFI_IPv6_ADDRESS StationIp;
  uint16_t LocalPort;       // 0 takes a free one.
  uint32_t DnsServerCount;  // 0 asks the interface's own servers.
  EFI_IPv6_ADDRESS* DnsServerList;
  uint32_t RetryCount;
  uint32_t RetryInterval;  // In seconds.
};
static_assert(sizeof(EFI_DNS6_CONFIG_DATA) == 40);

struct EFI_DNS6_CACHE_ENTRY {
  CHAR16* HostName;
  EFI_IPv6_ADDRESS* IpAddress;
  uint32_t Timeout;
};
static_assert(sizeof(EFI_DNS6_CACHE_ENTRY) == 24);

// The lists are the caller's to free.
struct EFI_DNS6_MODE_DATA {
  EFI_DNS6_CONFIG_DATA DnsConfigData;
  uint32_t DnsServerCount;
  EFI_IPv6_ADDRESS* DnsServerList;
  uint32_t DnsCacheCount;
  EFI_DNS6_CACHE_ENTRY* DnsCacheList;
};
static_assert(sizeof(EFI_DNS6_MODE_DATA) == 72);

// The answer to HostNameToIp; the record and its list are the caller's to free.
struct DNS6_HOST_TO_ADDR_DATA {
  uint32_t IpCount;
  EFI_IPv6_ADDRESS* IpList;
};

// The other answers have the same layout as over IPv4.
using DNS6_ADDR_TO_HOST_DATA = DNS_ADDR_TO_HOST_DATA;
using DNS6_RESOURCE_RECORD = DNS_RESOURCE_RECORD;
using DNS6_GENERAL_LOOKUP_DATA = DNS_GENERAL_LOOKUP_DATA;

struct EFI_DNS6_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  uint32_t RetryCount;     // 0 takes the child's.
  uint32_t RetryInterval;  // In seconds; 0 takes the child's.
  union {
    DNS6_HOST_TO_ADDR_DATA* H2AData;
    DNS6_ADDR_TO_HOST_DATA* A2HData;
    DNS6_GENERAL_LOOKUP_DATA* GLookupDATA;
  } RspData;
};
static_assert(sizeof(EFI_DNS6_COMPLETION_TOKEN) == 32);

struct EFI_DNS6_PROTOCOL {
  static constexpr EFI_GUID kGuid = "CA37BC1F-A327-4AE9-828A-8C40D8506A17"_guid;
  static constexpr EFI_GUID kServiceBindingGuid = "7F1647C8-B76E-44B2-A565-F70FF19CD19E"_guid;

  EFI_STATUS (*GetModeData)(EFI_DNS6_PROTOCOL* self, EFI_DNS6_MODE_DATA* mode);
  EFI_STATUS (*Configure)(EFI_DNS6_PROTOCOL* self, const EFI_DNS6_CONFIG_DATA* configuration);
  EFI_STATUS (*HostNameToIp)(EFI_DNS6_PROTOCOL* self, const CHAR16* host_name, EFI_DNS6_COMPLETION_TOKEN* token);
  EFI_STATUS (*IpToHostName)(EFI_DNS6_PROTOCOL* self, EFI_IPv6_ADDRESS address, EFI_DNS6_COMPLETION_TOKEN* token);
  EFI_STATUS (*GeneralLookUp)(EFI_DNS6_PROTOCOL* self, const char* query_name, uint16_t query_type,
                              uint16_t query_class, EFI_DNS6_COMPLETION_TOKEN* token);
  EFI_STATUS (*UpdateDnsCache)(EFI_DNS6_PROTOCOL* self, BOOLEAN delete_flag, BOOLEAN override,
                               EFI_DNS6_CACHE_ENTRY entry);
  EFI_STATUS (*Poll)(EFI_DNS6_PROTOCOL* self);
  EFI_STATUS (*Cancel)(EFI_DNS6_PROTOCOL* self, EFI_DNS6_COMPLETION_TOKEN* token);
};
static_assert(sizeof(EFI_DNS6_PROTOCOL) == 64);
