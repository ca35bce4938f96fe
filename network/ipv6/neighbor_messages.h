// The neighbor discovery messages as records: solicitations and advertisements of neighbors and routers, and
// redirects, each checked whole against the message's own size with every option inside it, and the few that the
// node sends written from their fields.
#pragma once

#include <array>
#include <optional>

#include "base/containers/function_view.h"
#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"
#include "base/result/result.h"

namespace lumvo::network::ipv6 {

enum NdMessageType : uint8_t {
  kRouterSolicitationType = 133,
  kRouterAdvertisementType = 134,
  kNeighborSolicitationType = 135,
  kNeighborAdvertisementType = 136,
  kRedirectType = 137,
};

enum NdOptionType : uint8_t {
  kNdSourceLinkAddress = 1,
  kNdTargetLinkAddress = 2,
  kNdPrefixInformation = 3,
  kNdRedirectedHeader = 4,
  kNdMtu = 5,
};

// Every neighbor discovery message is sent with this hop limit; one that arrives with another crossed a router.
inline constexpr uint8_t kNdHopLimit = 255;
// Options are measured in units of eight bytes.
inline constexpr size_t kNdOptionUnit = 8;
inline constexpr size_t kEthernetAddressSize = 6;

using LinkAddress = std::array<uint8_t, kEthernetAddressSize>;

struct NdPrefixInformation {
  static constexpr size_t kSize = 32;
  static constexpr uint8_t kOnLinkFlag = 0x80;
  static constexpr uint8_t kAutonomousFlag = 0x40;

  uint8_t prefix_length = 0;  // Up to 255 as received; the options' check does not judge it.
  bool on_link = false;
  bool autonomous = false;
  uint32_t valid_lifetime = 0;      // Seconds; 0xFFFFFFFF is infinite.
  uint32_t preferred_lifetime = 0;  // Seconds.
  EFI_IPv6_ADDRESS prefix{};
};

// The options behind a message's fixed part. Parse takes them only when each one lies whole inside them (a trailing
// byte is an option that does not fit), none has length 0, and the prefix information and MTU options have their
// sizes; a link-address option holds at least the six bytes of an Ethernet address.
class NdOptions {
 public:
  static Result<NdOptions> Parse(Bytes options);

  // The first option of the type with its address, where that address is not all zeros: an all-zero link address
  // teaches nothing and would read as "not learned".
  std::optional<LinkAddress> LinkAddressOption(NdOptionType type) const;
  void ForEachPrefix(FunctionView<void(const NdPrefixInformation&)> visit) const;
  bool HasOption(NdOptionType type) const;

  Bytes bytes() const { return bytes_; }

 private:
  // Calls visit with each option's type and whole bytes (type and length included).
  void ForEachOption(FunctionView<void(uint8_t type, Bytes option)> visit) const;

  Bytes bytes_;
};

// The ICMPv6 header that every message begins with; Parse takes code 0 only, since no neighbor discovery message
// has another.
struct NdHeader {
  static constexpr size_t kSize = 4;
  static Result<NdHeader> Parse(ByteReader& reader, uint8_t type);
  uint8_t type = 0;
  uint16_t checksum = 0;
};

struct NeighborSolicitation {
  static constexpr size_t kMinimumSize = 24;
  static Result<NeighborSolicitation> Parse(Bytes message);
  EFI_IPv6_ADDRESS target{};
  NdOptions options;
};

struct NeighborAdvertisement {
  static constexpr size_t kMinimumSize = 24;
  static constexpr uint8_t kRouterFlag = 0x80;
  static constexpr uint8_t kSolicitedFlag = 0x40;
  static constexpr uint8_t kOverrideFlag = 0x20;
  static Result<NeighborAdvertisement> Parse(Bytes message);
  bool router = false;
  bool solicited = false;
  bool override_flag = false;
  EFI_IPv6_ADDRESS target{};
  NdOptions options;
};

struct RouterAdvertisement {
  static constexpr size_t kMinimumSize = 16;
  static constexpr uint8_t kManagedFlag = 0x80;
  static constexpr uint8_t kOtherConfigurationFlag = 0x40;
  static Result<RouterAdvertisement> Parse(Bytes message);
  uint8_t current_hop_limit = 0;  // 0: unspecified.
  bool managed = false;
  bool other_configuration = false;
  uint16_t router_lifetime = 0;       // Seconds; 0: not a default router.
  uint32_t reachable_time = 0;        // Milliseconds; 0: unspecified.
  uint32_t retransmission_timer = 0;  // Milliseconds; 0: unspecified.
  NdOptions options;
};

struct Redirect {
  static constexpr size_t kMinimumSize = 40;
  // Parse also takes only options of which a target link-address one is exactly one unit long.
  static Result<Redirect> Parse(Bytes message);
  EFI_IPv6_ADDRESS target{};
  EFI_IPv6_ADDRESS destination{};
  NdOptions options;
};

// The messages the node sends, with the checksum left 0 for the output path to fill. Each writes its size and fails
// only when the writer has no room for it.
inline constexpr size_t kRouterSolicitationSize = 8;
inline constexpr size_t kLinkAddressOptionSize = 8;
Result<void> WriteRouterSolicitation(ByteWriter& writer);
// With a source link address when one is given; a solicitation from the unspecified address (duplicate address
// detection) must carry none.
Result<void> WriteNeighborSolicitation(ByteWriter& writer, const EFI_IPv6_ADDRESS& target, const LinkAddress* source);
Result<void> WriteNeighborAdvertisement(ByteWriter& writer, uint8_t flags, const EFI_IPv6_ADDRESS& target,
                                        const LinkAddress& own);

}  // namespace lumvo::network::ipv6
