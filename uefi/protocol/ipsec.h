// IPsec as the IP layers call it: each datagram in or out is handed over with its header, and may come back
// rebuilt in fragments that the protocol owns until its recycle event is signalled.
#pragma once

#include "uefi/protocol/other_guids.h"

enum EFI_IPSEC_TRAFFIC_DIR : uint32_t {
  EfiIPsecInBound,
  EfiIPsecOutBound,
};

struct EFI_IPSEC_FRAGMENT_DATA {
  uint32_t FragmentLength;
  void* FragmentBuffer;
};
static_assert(sizeof(EFI_IPSEC_FRAGMENT_DATA) == 16);

struct EFI_IPSEC2_PROTOCOL;

// The header is the IP version's, in network order; last_head is the protocol or next-header field that names the
// payload. A table and count that come back as they went mean the datagram passes unchanged.
using EFI_IPSEC_PROCESSEXT = EFI_STATUS (*)(EFI_IPSEC2_PROTOCOL* self, EFI_HANDLE nic, uint8_t ip_version,
                                            void* ip_head, uint8_t* last_head, void** options_buffer,
                                            uint32_t* options_length, EFI_IPSEC_FRAGMENT_DATA** fragment_table,
                                            uint32_t* fragment_count, EFI_IPSEC_TRAFFIC_DIR direction,
                                            EFI_EVENT* recycle_signal);

struct EFI_IPSEC2_PROTOCOL {
  static constexpr EFI_GUID kGuid = EFI_IPSEC2_PROTOCOL_GUID;

  EFI_IPSEC_PROCESSEXT ProcessExt;
  EFI_IPSEC_PROCESSEXT Process;  // The whole-packet form, which the IP layers do not call.
  EFI_EVENT DisabledEvent;
  BOOLEAN DisabledFlag;
};
static_assert(sizeof(EFI_IPSEC2_PROTOCOL) == 32);
