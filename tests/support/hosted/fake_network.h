// A virtio network card on a wire that the test drives, for testing the network on the hosted machine.
//
// The firmware's virtio driver runs on it unchanged, so a test sees the whole stack from Simple Network up. Nothing
// moves on its own: the test puts frames on the wire, lets the machine's clock run (the drivers poll on their timers),
// and takes off what the firmware sent.
//
//   FakeNetworkCard card;                                 // made before the drivers are connected
//   EXPECT_OK(BootServices().ConnectController(card.Handle(), nullptr, nullptr, true));
//   card.Put(EthernetFrame(card.kMac, kPeer, kEtherTypeArp, request));
//   machine.RunFor(Milliseconds(30));
//   for (const Frame& frame : card.TakeSent()) ...
//
// A frame put on the wire waits there until the driver has given the card a buffer for it, as a real card would
// hold it in its own memory; a card that is reset or not yet started takes none. One card lives at a time.
#pragma once

#include <deque>

#include "base/net/link_headers.h"
#include "tests/support/hosted/fake_virtio_pci.h"

namespace lumvo::tests {

using Frame = std::vector<uint8_t>;

// A whole frame: the Ethernet header, then the payload.
Frame EthernetFrame(const EthernetAddress& to, const EthernetAddress& from, uint16_t ether_type, Bytes payload);

class FakeNetworkCard : public FakeVirtioPci {
 public:
  static constexpr EthernetAddress kMac = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
  static constexpr uint32_t kMacFeature = 1U << 5, kStatusFeature = 1U << 16;
  static constexpr size_t kHeaderSize = 12;  // The virtio header before each frame in the card's buffers.

  // What the completion of the next received frame says instead of the truth, once.
  struct Tamper {
    std::optional<uint32_t> head, written;
    std::optional<std::array<uint8_t, kHeaderSize>> header;
  };

  explicit FakeNetworkCard(uint32_t features = kMacFeature | kStatusFeature);

  // Onto the wire towards the firmware; it reaches the card as soon as there is a buffer for it.
  void Put(Frame frame);
  // Straight into the next buffer; false if the driver has given none, and the frame is lost.
  bool Deliver(const Frame& frame);
  // The frames put on the wire that no buffer has taken yet.
  size_t Waiting() const { return wire_.size(); }

  // What the firmware sent since the last call, oldest first.
  std::vector<Frame> TakeSent() { return std::exchange(sent, {}); }

  std::vector<Frame> sent;
  Tamper tamper;
  uint16_t link = 1;  // The link bit of the card's status.

 private:
  static constexpr uint8_t kDriverReady = 0x04;
  static constexpr uint16_t kReceiveQueue = 0, kTransmitQueue = 1;

  void Configuration(MutableBytes bytes) override;
  void Notified(uint16_t index) override;
  void Drain();

  std::deque<Frame> wire_;
};

}  // namespace lumvo::tests
