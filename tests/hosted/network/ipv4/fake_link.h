// A NIC played by the test, with what the IPv4 layer stands on: a managed network whose children hand the test
// every frame sent and take frames that the test delivers, and ARP children that answer from a table the test fills.
#pragma once

#include <deque>
#include <list>
#include <map>
#include <vector>

#include "base/device_path/device_path.h"
#include "base/net/ip_headers.h"
#include "tests/support/check.h"
#include "uefi/protocol/arp.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::tests {

constexpr uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}

struct SentFrame {
  std::vector<uint8_t> destination;  // Six bytes.
  std::vector<uint8_t> data;         // The IPv4 datagram.
};

// What a DHCP server on the link grants.
struct DhcpLease {
  uint32_t address;
  uint32_t mask;
  uint32_t router;
  std::vector<uint8_t> options;  // More, as they stand in the reply.
};

class FakeLink {
 public:
  static constexpr uint8_t kMac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

  FakeLink();
  ~FakeLink();

  EFI_HANDLE Nic() const { return nic_; }

  // Every frame sent since the last call.
  std::vector<SentFrame> TakeSent();
  // Hands a datagram to the posted receive, as a frame from the link would come; false when none is posted.
  bool Deliver(const std::vector<uint8_t>& datagram, bool broadcast = false);
  // Frames delivered and not yet given back by the layer.
  size_t FramesHeld() const { return held_.size(); }

  // Neighbours that ARP knows, and requests still waiting for an answer.
  void AddNeighbour(uint32_t address, const std::vector<uint8_t>& mac) { neighbours_[address] = mac; }
  // A neighbour whose answer comes while a request with an event is being made, as the card may already hold it:
  // the event is signalled and the deferred calls run before the request returns.
  void AnswerWithinRequest(uint32_t address, const std::vector<uint8_t>& mac) { answered_at_once_[address] = mac; }
  size_t PendingResolutions() const;
  // Ends every waiting request: with the address when the neighbour is known by then, else with a failure.
  void AnswerResolutions();

  void SetMedia(bool present) { media_present_ = present; }
  size_t ManagedChildren() const { return mnp_children_.size(); }
  std::vector<EFI_HANDLE> ManagedChildHandles() const;
  size_t ArpChildren() const { return arp_children_.size(); }
  const EFI_MANAGED_NETWORK_CONFIG_DATA& LastConfiguration() const { return configuration_; }
  size_t JoinedGroups() const { return groups_; }

 private:
  struct MnpChild;
  struct ArpChild;
  struct Held;

  static EFI_STATUS CreateMnp(EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE* child);
  static EFI_STATUS DestroyMnp(EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE child);
  static EFI_STATUS CreateArp(EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE* child);
  static EFI_STATUS DestroyArp(EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE child);

  EFI_HANDLE nic_ = nullptr;
  DevicePath path_;  // Its MAC node, as a card's child of Simple Network ends.
  struct Binding {
    EFI_SERVICE_BINDING_PROTOCOL protocol;
    FakeLink* link;
  };
  Binding mnp_binding_;
  Binding arp_binding_;

  std::list<MnpChild> mnp_children_;
  std::list<ArpChild> arp_children_;
  std::map<uint32_t, std::vector<uint8_t>> answered_at_once_;
  std::list<Held> held_;
  std::vector<SentFrame> sent_;
  std::map<uint32_t, std::vector<uint8_t>> neighbours_;
  EFI_MANAGED_NETWORK_CONFIG_DATA configuration_{};
  bool media_present_ = true;
  size_t groups_ = 0;
};

// Datagrams to deliver, built as a peer would send them.
std::vector<uint8_t> MakeDatagram(const Ipv4Header& header, const std::vector<uint8_t>& payload);
std::vector<uint8_t> MakeEchoRequest(uint32_t source, uint32_t destination, uint16_t sequence,
                                     const std::vector<uint8_t>& data);

}  // namespace lumvo::tests
