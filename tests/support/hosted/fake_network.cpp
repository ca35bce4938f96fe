// A virtio network card on a wire that the test drives.
#include "tests/support/hosted/fake_network.h"

#include <algorithm>

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

// Plays the device side of a receive queue and a transmit queue. Frames for the firmware wait in
// wire_ and leave from the front as Deliver finds buffers for them, and a notification of the
// receive queue tries the waiting ones again. A notification of the transmit queue copies each
// available chain into sent. All of it happens inside the call that sets it off, be it the test's
// Put or the driver's doorbell write.
constexpr uint16_t kNetworkDevice = 0x1041;
constexpr uint16_t kQueueSize = 256;
constexpr size_t kBuffersOffset = 10;  // Of the header: how many buffers the frame fills.

}  // namespace

Frame EthernetFrame(const EthernetAddress& to, const EthernetAddress& from, uint16_t ether_type, Bytes payload) {
  Frame frame(to.begin(), to.end());
  frame.insert(frame.end(), from.begin(), from.end());
  // High byte first, as Ethernet has it: 0x0806 goes out as 08 06.
  frame.push_back(static_cast<uint8_t>(ether_type >> 8));
  frame.push_back(static_cast<uint8_t>(ether_type));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

FakeNetworkCard::FakeNetworkCard(uint32_t features)
    : FakeVirtioPci({.device_id = kNetworkDevice,
                     .features = features,
                     .queues = 2,
                     .queue_size = kQueueSize,
                     .configuration_size = 0x10,
                     .slot = 3}) {}

void FakeNetworkCard::Put(Frame frame) {
  wire_.push_back(std::move(frame));
  Drain();
}

void FakeNetworkCard::Drain() {
  while (!wire_.empty() && Deliver(wire_.front())) wire_.pop_front();
}

bool FakeNetworkCard::Deliver(const Frame& frame) {
  Queue& queue = QueueAt(kReceiveQueue);
  if ((Status() & kDriverReady) == 0) return false;
  const auto head = Take(queue);
  if (!head) return false;
  const Piece piece = Chain(queue, *head).front();
  const auto buffer = MutableBytesAt(PointerAt(piece.address), piece.size);
  std::array<uint8_t, kHeaderSize> header{};
  header[kBuffersOffset] = 1;
  // Taken after the early returns, so a change stays set until a frame really finds a buffer.
  const Tamper change = std::exchange(tamper, {});
  if (change.header) header = *change.header;
  // A frame too long for the buffer is cut. The size counts the virtio header too: a 60-byte frame
  // completes with 72 bytes written.
  const size_t size = std::min(buffer.size(), kHeaderSize + frame.size());
  std::copy_n(header.begin(), kHeaderSize, buffer.begin());
  std::copy_n(frame.begin(), size - kHeaderSize, buffer.begin() + kHeaderSize);
  Complete(queue, change.head.value_or(*head), change.written.value_or(static_cast<uint32_t>(size)));
  return true;
}

// Its address and the link's state.
void FakeNetworkCard::Configuration(MutableBytes bytes) {
  std::ranges::copy(kMac, bytes.begin());
  Store(bytes, kMac.size(), link);
}

// What the driver made available goes on the wire at once, and new buffers take the frames that wait.
void FakeNetworkCard::Notified(uint16_t index) {
  if (index == kReceiveQueue) return Drain();
  Queue& queue = QueueAt(kTransmitQueue);
  while (const auto head = Take(queue)) {
    const Piece piece = Chain(queue, *head).front();
    const auto* bytes = PointerAt<uint8_t>(piece.address);
    EXPECT_TRUE(std::all_of(bytes, bytes + kHeaderSize, [](uint8_t byte) { return byte == 0; }));
    sent.emplace_back(bytes + kHeaderSize, bytes + piece.size);
    // The device wrote nothing into a transmit buffer, hence 0.
    Complete(queue, *head, 0);
  }
}

}  // namespace lumvo::tests
