// The target as DHCP names it: "iscsi:" server ":" protocol ":" port ":" LUN ":" target name, in DHCPv4's root path
// and in DHCPv6's boot-file URL alike. The server is an IPv4 address, an IPv6 address in brackets, or a host name.
#pragma once

#include <string_view>

#include "network/iscsi/attempt_record.h"

namespace lumvo::network::iscsi {

inline constexpr size_t kLongestHostName = 253;

enum class RootPathKind : uint8_t {
  kDhcp4RootPath,  // A server that begins with a digit is an address.
  kDhcp6BootUrl,   // Only a bracketed server is an address.
};

// Stores the target of the text in the attempt: its address or host name, port, LUN and name. A text that is not
// "iscsi:" is EFI_NOT_FOUND; a malformed one EFI_INVALID_PARAMETER (or the name check's error), and then the attempt
// is as it was.
Result<void> ApplyIscsiRootPath(std::string_view text, RootPathKind kind, IscsiAttemptRecord& attempt);

}  // namespace lumvo::network::iscsi
