// One parser for the two ways DHCP names an iSCSI target; it works on a copy, so a refused text changes nothing.
#include "network/iscsi/root_path.h"

#include "base/text/string.h"
#include "network/iscsi/attempts.h"
#include "network/iscsi/form_fields.h"

namespace lumvo::network::iscsi {
namespace {

// Splits the text after "iscsi:" into server, protocol, port, LUN and target name, each cut from
// the front of what remains. The server decides the next step: an address is parsed in the
// attempt's IP mode, while a host name is stored for a later lookup. Port, LUN and name follow,
// each checked before it is stored. The caller's record is assigned in one step at the end.
constexpr std::string_view kScheme = "iscsi:";

// The field up to the next ':', which is taken off the text too; the rest when there is none.
std::string_view TakeField(std::string_view& text) {
  const size_t colon = text.find(':');
  const std::string_view field = text.substr(0, colon);
  text = colon == text.npos ? std::string_view() : text.substr(colon + 1);
  return field;
}

// An empty field gives the default port. The limit is checked after each digit, so the value
// before a multiplication is at most 65535 and the product fits 32 bits.
Result<uint16_t> ParsePort(std::string_view text) {
  if (text.empty()) return kDefaultTargetPort;
  uint32_t port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return EFI_INVALID_PARAMETER;
    port = port * 10 + static_cast<uint32_t>(c - '0');
    if (port > UINT16_MAX) return EFI_INVALID_PARAMETER;
  }
  return static_cast<uint16_t>(port);
}

}  // namespace

Result<void> ApplyIscsiRootPath(std::string_view text, RootPathKind kind, IscsiAttemptRecord& attempt) {
  if (text.size() <= kScheme.size() || !text.starts_with(kScheme)) return EFI_NOT_FOUND;
  std::string_view rest = text.substr(kScheme.size());

  std::string_view server;
  bool bracketed = false;
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    // A closing bracket must end the text or be followed by ':', since the line that sets the rest
    // skips both characters.
    if (close == rest.npos || (close + 1 < rest.size() && rest[close + 1] != ':')) return EFI_INVALID_PARAMETER;
    server = rest.substr(1, close - 1);
    rest = close + 1 < rest.size() ? rest.substr(close + 2) : std::string_view();
    bracketed = true;
  } else {
    server = TakeField(rest);
  }
  const std::string_view protocol = TakeField(rest);
  const std::string_view port_text = TakeField(rest);
  const std::string_view lun_text = TakeField(rest);
  // The name is whatever is left, so colons inside it survive.
  const std::string_view target_name = rest;
  if (server.empty() || target_name.empty() || protocol.size() > 1) return EFI_INVALID_PARAMETER;
  if (!protocol.empty() && protocol != "6") return EFI_INVALID_PARAMETER;

  IscsiAttemptRecord changed = attempt;
  const bool is_address = bracketed || (kind == RootPathKind::kDhcp4RootPath && server[0] >= '0' && server[0] <= '9');
  if (is_address) {
    const uint8_t mode = attempt.ip_mode == kIpModeAutomatic ? attempt.auto_configured_mode : attempt.ip_mode;
    uint8_t address[16] = {};
    TRY(ParseAsciiIpByMode(server, mode, address));
    MemoryMove(MutableBytesOf(changed.target_address), BytesOf(address));
    changed.dns_mode = 0;
    // A host name from an earlier configuration must not stay beside an address.
    MemoryZero(MutableBytesOf(changed.target_url));
  } else {
    if (server.size() > kLongestHostName) return EFI_INVALID_PARAMETER;
    TRY(SetFieldText(changed.target_url, server));
    changed.dns_mode = 1;
  }
  changed.target_port = TRY(ParsePort(port_text));
  // A text without a LUN means LUN zero, not the one stored before.
  MemoryZero(MutableBytesOf(changed.boot_lun));
  if (!lun_text.empty()) {
    const String lun = TRY(Widen(lun_text));
    TRY(ParseLunText(lun.View(), changed.boot_lun));
  }
  // Equal length is refused too, which leaves room for a terminating zero.
  if (target_name.size() >= sizeof(changed.target_name)) return EFI_INVALID_PARAMETER;
  char name[sizeof(changed.target_name)] = {};
  MemoryMove(MutableBytesOf(name), BytesOf(target_name));
  TRY(NormalizeIscsiName(std::span(name, target_name.size())));
  MemoryMove(MutableBytesOf(changed.target_name), BytesOf(name));
  attempt = changed;
  return {};
}

}  // namespace lumvo::network::iscsi
