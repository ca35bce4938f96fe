// DNS over IPv4: each child resolves host names through the servers that it is given or that the interface knows.
#pragma once

#include "uefi/types.h"

struct EFI_DNS4_CONFIG_DATA {
  size_t DnsServerListCount;  // 0 asks the interface's own servers.
  EFI_IPv4_ADDRESS* DnsServerList;
  BOOLEAN UseDefaultSetting;  // The interface's address, mask and routes in place of the next two.
  BOOLEAN EnableDnsCache;
  uint8_t Protocol;  // 17 for UDP.
  EFI_IPv4_ADDRESS StationIp;
  EFI_IPv4_ADDRESS SubnetMask;
  uint16_t LocalPort;  // 0 takes a free one.
  uint32_t RetryCount;
  uint32_t RetryInterval;  // In seconds.
};
static_assert(sizeof(EFI_DNS4_CONFIG_DATA) == 40);

struct EFI_DNS4_CACHE_ENTRY {
  CHAR16* HostName;
  EFI_IPv4_ADDRESS* IpAddress;
  uint32_t Timeout;
};
static_assert(sizeof(EFI_DNS4_CACHE_ENTRY) == 24);

// The lists are the caller's to free.
struct EFI_DNS4_MODE_DATA {
  EFI_DNS4_CONFIG_DATA DnsConfigData;
  uint32_t DnsServerCount;
  EFI_IPv4_ADDRESS* DnsServerList;
  uint32_t DnsCacheCount;
  EFI_DNS4_CACHE_ENTRY* DnsCacheList;
};
static_assert(sizeof(EFI_DNS4_MODE_DATA) == 72);

// The answer to HostNameToIp; the record and its list are the caller's to free.
struct DNS_HOST_TO_ADDR_DATA {
  uint32_t IpCount;
  EFI_IPv4_ADDRESS* IpList;
};

struct DNS_ADDR_TO_HOST_DATA {
  CHAR16* HostName;
};

struct DNS_RESOURCE_RECORD {
  char* QName;
  uint16_t QType;
  uint16_t QClass;
  uint32_t TTL;
  uint16_t DataLength;
  char* RData;
};

struct DNS_GENERAL_LOOKUP_DATA {
  size_t RRCount;
  DNS_RESOURCE_RECORD* RRList;
};

struct EFI_DNS4_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  uint32_t RetryCount;     // 0 takes the child's.
  uint32_t RetryInterval;  // In seconds; 0 takes the child's.
  union {
    DNS_HOST_TO_ADDR_DATA* H2AData;
    DNS_ADDR_TO_HOST_DATA* A2HData;
    DNS_GENERAL_LOOKUP_DATA* GLookupData;
  } RspData;
};
static_assert(sizeof(EFI_DNS4_COMPLETION_TOKEN) == 32);

struct EFI_DNS4_PROTOCOL {
  static constexpr EFI_GUID kGuid = "AE3D28CC-E05B-4FA1-A011-7EB55A3F1401"_guid;
  static constexpr EFI_GUID kServiceBindingGuid = "B625B186-E063-44F7-8905-6A74DC6F52B4"_guid;

  EFI_STATUS (*GetModeData)(EFI_DNS4_PROTOCOL* self, EFI_DNS4_MODE_DATA* mode);
  EFI_STATUS (*Configure)(EFI_DNS4_PROTOCOL* self, const EFI_DNS4_CONFIG_DATA* configuration);
  EFI_STATUS (*HostNameToIp)(EFI_DNS4_PROTOCOL* self, const CHAR16* host_name, EFI_DNS4_COMPLETION_TOKEN* token);
  EFI_STATUS (*IpToHostName)(EFI_DNS4_PROTOCOL* self, EFI_IPv4_ADDRESS address, EFI_DNS4_COMPLETION_TOKEN* token);
  EFI_STATUS (*GeneralLookUp)(EFI_DNS4_PROTOCOL* self, const char* query_name, uint16_t query_type,
                              uint16_t query_class, EFI_DNS4_COMPLETION_TOKEN* token);
  EFI_STATUS (*UpdateDnsCache)(EFI_DNS4_PROTOCOL* self, BOOLEAN delete_flag, BOOLEAN override,
                               EFI_DNS4_CACHE_ENTRY entry);
  EFI_STATUS (*Poll)(EFI_DNS4_PROTOCOL* self);
  EFI_STATUS (*Cancel)(EFI_DNS4_PROTOCOL* self, EFI_DNS4_COMPLETION_TOKEN* token);
};
static_assert(sizeof(EFI_DNS4_PROTOCOL) == 64);
