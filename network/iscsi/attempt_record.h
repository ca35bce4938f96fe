// One configured way of reaching an iSCSI target, as its variable stores it: the card, the addresses, the target's
// name and LUN, the timeouts, the ISID and the authentication. A session works on a copy of its own, so a
// redirection or a looked-up address changes the session and never the stored attempt.
#pragma once

#include <string_view>

#include "base/memory/bytes.h"

namespace lumvo::network::iscsi {

inline constexpr uint8_t kIpModeIpv4 = 0;
inline constexpr uint8_t kIpModeIpv6 = 1;
inline constexpr uint8_t kIpModeAutomatic = 2;
// What an automatic attempt was configured for.
inline constexpr uint8_t kAutoConfiguredIpv4 = 3;
inline constexpr uint8_t kAutoConfiguredIpv6 = 4;

inline constexpr uint8_t kAuthenticationNone = 0;
inline constexpr uint8_t kAuthenticationChap = 1;
inline constexpr uint8_t kAuthenticationKerberos = 2;

inline constexpr uint8_t kChapOneWay = 0;
inline constexpr uint8_t kChapMutual = 1;

inline constexpr uint16_t kDefaultTargetPort = 3260;

struct [[gnu::packed]] IscsiAttemptRecord {
  uint8_t list_link[16];  // Stored as memory held it; never read back.
  uint8_t nic_index;
  uint8_t attempt_index;
  uint8_t dhcp_succeeded;
  uint8_t valid_path_for_boot_table;
  uint8_t path_established;
  uint8_t auto_configured_mode;
  uint16_t title_string_id;
  uint16_t help_string_id;
  char attempt_name[12];
  char mac_text[96];
  uint8_t primary_dns[16];
  uint8_t secondary_dns[16];
  uint8_t dhcp_server[16];
  uint16_t target_port;
  uint8_t enabled;
  uint8_t ip_mode;
  uint8_t local_address[16];
  uint8_t subnet_mask[4];
  uint8_t gateway[16];
  uint8_t initiator_info_from_dhcp;
  uint8_t target_info_from_dhcp;
  char target_name[224];
  uint8_t target_address[16];
  uint8_t prefix_length;
  uint8_t boot_lun[8];
  uint16_t connect_timeout;  // Milliseconds.
  uint8_t connect_retry_count;
  uint8_t isid[6];
  uint8_t redirected;
  uint16_t original_target_port;
  uint8_t original_target_address[16];
  uint8_t dns_mode;  // The target is named by the host name in target_url.
  char target_url[255];
  uint8_t authentication_type;
  uint8_t chap_type;
  char chap_name[127];
  char chap_secret[17];
  char reverse_chap_name[127];
  char reverse_chap_secret[17];
  uint8_t auto_configure_succeeded;
  uint8_t active;

  // Whether the session runs over IPv6: by the mode, or by what an automatic attempt was configured for.
  bool UsesIpv6() const {
    return ip_mode == kIpModeIpv6 || (ip_mode == kIpModeAutomatic && auto_configured_mode == kAutoConfiguredIpv6);
  }
};
static_assert(sizeof(IscsiAttemptRecord) == 1049);
static_assert(offsetof(IscsiAttemptRecord, target_port) == 182);
static_assert(offsetof(IscsiAttemptRecord, target_name) == 224);
static_assert(offsetof(IscsiAttemptRecord, boot_lun) == 465);
static_assert(offsetof(IscsiAttemptRecord, target_url) == 502);
static_assert(offsetof(IscsiAttemptRecord, chap_secret) == 886);
static_assert(offsetof(IscsiAttemptRecord, reverse_chap_secret) == 1030);

// A text field up to its terminator, or all of it when it has none.
template <size_t size>
constexpr std::string_view FieldText(const char (&field)[size]) {
  size_t length = 0;
  while (length < size && field[length] != '\0') ++length;
  return {field, length};
}

// Writes the text and a terminator; EFI_INVALID_PARAMETER when both do not fit, and then the field is unchanged.
template <size_t size>
Result<void> SetFieldText(char (&field)[size], std::string_view text) {
  if (text.size() >= size) return EFI_INVALID_PARAMETER;
  MemoryZero(MutableBytesOf(field));
  MemoryMove(MutableBytesOf(field), BytesOf(text));
  return {};
}

}  // namespace lumvo::network::iscsi
