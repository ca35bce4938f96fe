// Simple Network on a virtio network card. Frames are copied to and from buffers that the card shares with us, so
// that the caller's buffers never reach the device; the card hears every frame, and the receive filters are applied
// here. All that the card writes is checked before it is used: a frame that does not fit, is shorter than its
// Ethernet header, or comes with a header for a feature that we did not ask for is dropped.
#include "firmware_core/devices/virtio/network.h"

#include "base/device_path/handles.h"
#include "base/driver_model/controller_driver.h"
#include "base/services/event.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/virtio/queue.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo::firmware_core::devices::virtio {
namespace {

constexpr uint64_t kMacFeature = Bit(5), kStatusFeature = Bit(16);
constexpr uint32_t kMacOffset = 0, kStatusOffset = 6;
constexpr uint16_t kLinkUp = 1;
constexpr uint16_t kReceiveQueue = 0, kTransmitQueue = 1;

constexpr uint32_t kMacSize = 6, kEthernetHeaderSize = 14, kLargestPayload = 1500, kVlanTagSize = 4;
// 14 + 4 + 1500 = 1518 bytes, which leaves room for one VLAN tag.
constexpr uint32_t kLargestFrame = kEthernetHeaderSize + kVlanTagSize + kLargestPayload;
constexpr uint8_t kEthernet = 1;  // The interface type of the hardware-address records.
constexpr uint8_t kGroupBit = 0x01;

constexpr uint32_t kAllFilters = EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST |
                                 EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST | EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS |
                                 EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;

// What precedes every frame on both queues. Without the features that would fill them, a received one has no
// segmentation and is in one buffer.
struct PacketHeader {
  static constexpr uint8_t kNoSegmentation = 0;

  uint8_t flags;
  uint8_t segmentation;
  uint16_t header_length;
  uint16_t segment_size;
  uint16_t checksum_start;
  uint16_t checksum_offset;
  uint16_t buffers;
};
// The frame must follow directly behind these 12 bytes; a size that differed would shift all
// frames in both directions.
static_assert(sizeof(PacketHeader) == 12);

// Header and frame lie side by side, so that one segment, and with it one descriptor, carries
// both.
struct Packet {
  PacketHeader header;
  uint8_t frame[kLargestFrame];
};

// Enough frames waiting to ride out a burst while the caller is busy; the card has a buffer for each that is not.
constexpr uint16_t kReceiveSlots = 64, kTransmitSlots = 32;

// The index of a packet is the token of its descriptor and also the index into the driver's own
// arrays for that direction.
struct Buffers {
  Packet receive[kReceiveSlots];
  Packet transmit[kTransmitSlots];
};

// A fixed ring of slot numbers, oldest first.
template <uint16_t kCapacity>
class SlotQueue {
 public:
  bool Empty() const { return count_ == 0; }
  // Front and Pop need a queue that is not empty; callers test Empty first.
  uint16_t Front() const { return slots_[head_]; }
  void Push(uint16_t slot) {
    // With a capacity of 64, a head of 62 and three entries, the next goes to (62 + 3) % 64 = 1.
    // There is no test for a full ring: a slot is never in it twice, so the count cannot pass the
    // capacity.
    slots_[(head_ + count_) % kCapacity] = slot;
    ++count_;
  }
  void Pop() {
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
  void Clear() { head_ = count_ = 0; }

 private:
  std::array<uint16_t, kCapacity> slots_{};
  uint16_t head_ = 0, count_ = 0;
};

// The card's queues and the memory that it shares with us; it is reset before they go.
struct Card {
  explicit Card(const Transport& found)
      : transport(found),
        receive(transport, kReceiveQueue, kReceiveSlots),
        transmit(transport, kTransmitQueue, kTransmitSlots),
        buffers(found.Pci()) {}
  ~Card() { Ignore(transport.Reset()); }

  // The queues are built on this member, so it has to be declared before them.
  Transport transport;
  Queue receive;
  Queue transmit;
  SharedRecord<Buffers> buffers;
};

bool SameMac(const uint8_t* first, const uint8_t* second) { return __builtin_memcmp(first, second, kMacSize) == 0; }

// The protocol's address type is longer than six bytes; the rest stays zero.
EFI_MAC_ADDRESS MacAt(const uint8_t* bytes) {
  EFI_MAC_ADDRESS mac{};
  std::copy_n(bytes, kMacSize, mac.Addr);
  return mac;
}

// Two things are tracked apart: mode_.State is what the caller has asked for, and running_ is
// whether the card is really at work. After a failure the state can still say initialized while
// running_ is false.
class Nic : public Controller<EFI_PCI_IO_PROTOCOL>, public Implements<Nic, EFI_SIMPLE_NETWORK_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "VNET"_signature;
  static constexpr const CHAR16* kDriverName = u"Virtio Network Driver";
  static constexpr bool kIsBus = true;

  explicit Nic(Binding binding)
      : Controller(std::move(binding)),
        Implements({EFI_SIMPLE_NETWORK_PROTOCOL_REVISION, Method<&Nic::StartNetwork>, Method<&Nic::StopNetwork>,
                    Method<&Nic::Initialize>, Method<&Nic::Reset>, Method<&Nic::Shutdown>, Method<&Nic::ReceiveFilters>,
                    Method<&Nic::StationAddress>, kUnsupported, Method<&Nic::MCastIpToMac>, kUnsupported,
                    Method<&Nic::GetStatus>, Method<&Nic::Transmit>, Method<&Nic::Receive>, nullptr, &mode_}) {}
  Nic(const Nic&) = delete;
  ~Nic() { Halt(); }

  static bool Accepts(EFI_HANDLE /*controller*/, EFI_PCI_IO_PROTOCOL& pci) {
    return Transport::Matches(pci, DeviceType::kNetwork);
  }

  Result<void> Start(DevicePathView /*remaining*/) {
    if (child_.Get() != nullptr) return EFI_ALREADY_STARTED;
    constexpr uint64_t kNeeded =
        EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER | EFI_PCI_IO_ATTRIBUTE_DUAL_ADDRESS_CYCLE;
    const Transport transport = TRY(Transport::Find(Held()));
    TRY(Held().Attributes(&Held(), EfiPciIoAttributeOperationEnable, kNeeded, nullptr));
    Card& card = card_.emplace(transport);
    // What is agreed here is kept in features_, and Restart asks for the same set again.
    features_ = TRY(card.transport.Negotiate(kMacFeature | kStatusFeature));
    if ((features_ & kMacFeature) == 0) return EFI_UNSUPPORTED;
    std::array<uint8_t, kMacSize> mac{};
    for (uint32_t at = 0; at < kMacSize; ++at)
      mac[at] = TRY(card.transport.ReadConfiguration<uint8_t>(kMacOffset + at));
    // The card was woken only to read its address. It stays reset until the caller initializes the
    // interface.
    TRY(card.transport.Reset());
    DescribeMode(mac.data());

    // A wait event: the firmware calls Watch when somebody waits for it or checks it, and Watch
    // signals it if a frame is there.
    wait_for_packet_ = TRY(Event::Create(EVT_NOTIFY_WAIT, TPL_NOTIFY, Notify::Of<&Nic::Watch>(*this)));
    Interface()->WaitForPacket = wait_for_packet_.Get();
    // The operating system will use the shared memory for something else.
    on_exit_ = TRY(Event::Create(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, Notify::Of<&Nic::Halt>(*this)));
    const MAC_ADDR_DEVICE_PATH node{.MacAddress = mode_.PermanentAddress, .IfType = kEthernet};
    // The child's path is the controller's path with a node for the permanent address behind it.
    path_ = TRY(DevicePathBuilder().Append(TRY(DevicePathOfHandle(Handle()))).AppendNode(node).Finish());
    return child_.Install(*this, {path_.Raw(), Interface()});
  }

  Result<void> StopChild(EFI_HANDLE child) { return child == child_.Get() ? Stop() : EFI_NOT_FOUND; }
  Result<void> Stop() {
    // The child goes first. If a user of the interface prevents that, the card keeps running.
    TRY(child_.Uninstall(*this));
    Halt();
    return {};
  }

  const CHAR16* Name(EFI_HANDLE child) const {
    if (child == nullptr) return u"Virtio Network Card";
    return child == child_.Get() ? u"Virtio Network Interface" : nullptr;
  }

 private:
  void DescribeMode(const uint8_t* mac) {
    // The filter setting is left at zero, so no frame passes Wanted until the caller enables a
    // filter.
    mode_ = {.State = EfiSimpleNetworkStopped,
             .HwAddressSize = kMacSize,
             .MediaHeaderSize = kEthernetHeaderSize,
             .MaxPacketSize = kLargestPayload,
             .ReceiveFilterMask = kAllFilters,
             .MaxMCastFilterCount = MAX_MCAST_FILTER_CNT,
             .CurrentAddress = MacAt(mac),
             .PermanentAddress = MacAt(mac),
             .IfType = kEthernet,
             .MacAddressChangeable = true,
             .MultipleTxSupported = true,
             .MediaPresentSupported = (features_ & kStatusFeature) != 0,
             .MediaPresent = true};
    std::fill_n(mode_.BroadcastAddress.Addr, kMacSize, 0xFF);
  }

  // The card stops touching memory. A frame that was being sent is given back as sent, since the copy is ours.
  void Halt() {
    running_ = false;
    // There is no card yet if Start failed early or never ran, and the destructor comes here all
    // the same.
    if (card_) Ignore(card_->transport.Reset());
    // Frames not yet fetched are lost, because Restart zeroes the memory that holds them.
    arrived_.Clear();
    for (uint16_t slot = 0; slot < kTransmitSlots; ++slot) {
      // Finish clears the mark, so a second halt does not queue the same slot again.
      if (in_flight_[slot]) Finish(slot);
    }
  }

  // Brings the card up again with empty queues, keeping the filters, the address and the frames that wait to be
  // given back.
  Result<void> Restart() {
    Halt();
    Card& card = *card_;
    TRY(card.transport.Negotiate(features_));
    // Zeroes the shared packets, which is possible only because Halt has stopped the card. Sent
    // frames that wait to be given back survive, since they need just the caller's pointers in
    // sending_.
    TRY(card.buffers.Prepare());
    TRY(card.receive.Enable());
    TRY(card.transmit.Enable());
    // A card may grant a shorter queue than we ask for: with 16 descriptors the first 16 slots are
    // posted and the others stay unused.
    for (uint16_t slot = 0; slot < kReceiveSlots && card.receive.FreeDescriptors() != 0; ++slot) TRY(Repost(slot));
    TRY(card.transport.Start());
    // Buffers are posted before the card starts, but it may be told of them only once it runs.
    TRY(card.receive.Notify());
    running_ = true;
    NoteLink();
    return {};
  }

  Result<void> Repost(uint16_t slot) {
    // The whole packet is offered, 12 + 1518 = 1530 bytes, for the card to write.
    const Packet& packet = std::span(card_->buffers->receive)[slot];
    return card_->receive.Post(std::array{Segment{card_->buffers.DeviceAddressOf(packet), sizeof(packet), true}}, slot);
  }

  void NoteLink() {
    if ((features_ & kStatusFeature) == 0) return;
    // If the read fails, the last known state of the link stays. Without the status feature the
    // link counts as present throughout.
    if (const auto status = card_->transport.ReadConfiguration<uint16_t>(kStatusOffset))
      mode_.MediaPresent = (*status & kLinkUp) != 0;
  }

  // Takes what the card has finished. A card that breaks its queues is stopped, and stays so until a reset.
  Result<void> Poll() {
    if (!running_) return EFI_DEVICE_ERROR;
    bool posted = false;
    for (;;) {
      // Reap has three outcomes: an error for a broken queue, nothing when no more is finished, or
      // one completion.
      const auto done = card_->receive.Reap();
      if (!done) return Fail();
      if (!*done) break;
      // A refused frame's buffer goes straight back to the card. The buffer of a kept one stays
      // with us until Receive has copied it.
      if (!Arrive(static_cast<uint16_t>((*done)->token), (*done)->written)) {
        if (!Repost(static_cast<uint16_t>((*done)->token))) return Fail();
        posted = true;
      }
    }
    // One notification covers all the buffers that were put back in this round.
    if (posted && !card_->receive.Notify()) return Fail();
    for (;;) {
      const auto done = card_->transmit.Reap();
      if (!done) return Fail();
      if (!*done) break;
      Finish(static_cast<uint16_t>((*done)->token));
    }
    return {};
  }

  // Leaves mode_.State alone. Calls that poll go on failing, because running_ is false, until
  // Reset succeeds or the interface is shut down and initialized again.
  Result<void> Fail() {
    Halt();
    return EFI_DEVICE_ERROR;
  }

  // Whether the frame is kept for the caller.
  bool Arrive(uint16_t slot, uint32_t written) {
    const Packet& packet = std::span(card_->buffers->receive)[slot];
    // At least 12 + 14 = 26 bytes, so that the addresses and the type can be read from the frame.
    if (written < sizeof(PacketHeader) + kEthernetHeaderSize) return false;
    // Copied out first, so that the checks below work on one reading of memory that the card can
    // also write.
    const PacketHeader header = packet.header;
    if (header.segmentation != PacketHeader::kNoSegmentation || header.buffers > 1) return false;
    if (!Wanted(packet.frame)) return false;
    // The length without the packet header: 76 bytes written mean a frame of 64.
    lengths_[slot] = static_cast<uint16_t>(written - sizeof(PacketHeader));
    arrived_.Push(slot);
    received_since_status_ = true;
    return true;
  }

  bool Wanted(const uint8_t* destination) const {
    const uint32_t setting = mode_.ReceiveFilterSetting;
    if ((setting & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS) != 0) return true;
    // Must come before the group test, because the broadcast address has the group bit set too and
    // would be judged as multicast.
    if (SameMac(destination, mode_.BroadcastAddress.Addr)) return (setting & EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST) != 0;
    if ((destination[0] & kGroupBit) != 0) {
      if ((setting & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST) != 0) return true;
      // Just the entries in use are compared; the rest of the array is zero.
      const std::span filters(mode_.MCastFilter, mode_.MCastFilterCount);
      return (setting & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST) != 0 &&
             std::ranges::any_of(filters, [&](const EFI_MAC_ADDRESS& mac) { return SameMac(destination, mac.Addr); });
    }
    return (setting & EFI_SIMPLE_NETWORK_RECEIVE_UNICAST) != 0 && SameMac(destination, mode_.CurrentAddress.Addr);
  }

  // Queues the slot for GetStatus. It cannot be sent from again before that, as its entry in
  // sending_ is still set, so sent_ holds it at most once.
  void Finish(uint16_t slot) {
    in_flight_[slot] = false;
    sent_.Push(slot);
    sent_since_status_ = true;
  }

  void Watch() {
    // Frames that the filters refuse do not wake the waiter.
    if (mode_.State == EfiSimpleNetworkInitialized && Poll() && !arrived_.Empty()) wait_for_packet_.Signal();
  }

  Result<void> CheckInitialized() const {
    // The two errors tell a caller whether StartNetwork or just Initialize is missing.
    if (mode_.State == EfiSimpleNetworkStopped) return EFI_NOT_STARTED;
    if (mode_.State != EfiSimpleNetworkInitialized) return EFI_DEVICE_ERROR;
    return {};
  }

  Result<void> StartNetwork() {
    // Watch and the exit notification run at TPL_NOTIFY as well. Raising to it keeps them from
    // changing the queues and the mode in the middle of a call.
    const RaisedTpl exclusive(TPL_NOTIFY);
    if (mode_.State != EfiSimpleNetworkStopped) return EFI_ALREADY_STARTED;
    mode_.State = EfiSimpleNetworkStarted;
    return {};
  }

  Result<void> StopNetwork() {
    const RaisedTpl exclusive(TPL_NOTIFY);
    if (mode_.State == EfiSimpleNetworkStopped) return EFI_NOT_STARTED;
    Halt();
    mode_.State = EfiSimpleNetworkStopped;
    return {};
  }

  // Initializing again only confirms it: the frames that wait stay.
  Result<void> Initialize(size_t /*extra_receive_space*/, size_t /*extra_transmit_space*/) {
    const RaisedTpl exclusive(TPL_NOTIFY);
    if (mode_.State == EfiSimpleNetworkStopped) return EFI_NOT_STARTED;
    if (mode_.State == EfiSimpleNetworkInitialized) return {};
    // On failure the state stays at started, so the caller can simply initialize again.
    if (!Restart()) return Fail();
    mode_.State = EfiSimpleNetworkInitialized;
    return {};
  }

  Result<void> Reset(BOOLEAN /*extended_verification*/) {
    const RaisedTpl exclusive(TPL_NOTIFY);
    TRY(CheckInitialized());
    // On failure the state stays initialized, which lets a later Reset try once more.
    return Restart() ? Result<void>() : Fail();
  }

  Result<void> Shutdown() {
    const RaisedTpl exclusive(TPL_NOTIFY);
    TRY(CheckInitialized());
    // Filters and the station address stay in mode_ and apply again after the next Initialize.
    Halt();
    mode_.State = EfiSimpleNetworkStarted;
    return {};
  }

  Result<void> ReceiveFilters(uint32_t enable, uint32_t disable, BOOLEAN reset_multicast, size_t count,
                              const EFI_MAC_ADDRESS* filters) {
    const RaisedTpl exclusive(TPL_NOTIFY);
    TRY(CheckInitialized());
    if (((enable | disable) & ~mode_.ReceiveFilterMask) != 0) return EFI_INVALID_PARAMETER;
    // A request to reset the list wins: the addresses passed along with it are neither checked nor
    // copied.
    const bool replaces = reset_multicast == 0 && count != 0;
    if (replaces) {
      if (count > mode_.MaxMCastFilterCount || filters == nullptr) return EFI_INVALID_PARAMETER;
      const std::span list(filters, count);
      // The entire list is checked before the old one is touched, so a bad entry leaves the
      // filters unchanged.
      if (!std::ranges::all_of(list, [](const EFI_MAC_ADDRESS& mac) { return (mac.Addr[0] & kGroupBit) != 0; }))
        return EFI_INVALID_PARAMETER;
      std::ranges::fill(mode_.MCastFilter, EFI_MAC_ADDRESS{});
      std::ranges::copy(list, mode_.MCastFilter);
      mode_.MCastFilterCount = static_cast<uint32_t>(count);
    } else if (reset_multicast != 0) {
      std::ranges::fill(mode_.MCastFilter, EFI_MAC_ADDRESS{});
      mode_.MCastFilterCount = 0;
    }
    // Disabling wins over enabling: from 0, enabling 0x05 and disabling 0x04 gives 0x01.
    mode_.ReceiveFilterSetting = (mode_.ReceiveFilterSetting | enable) & ~disable;
    return {};
  }

  Result<void> StationAddress(BOOLEAN reset, const EFI_MAC_ADDRESS* address) {
    const RaisedTpl exclusive(TPL_NOTIFY);
    TRY(CheckInitialized());
    if (reset != 0) {
      mode_.CurrentAddress = mode_.PermanentAddress;
      return {};
    }
    // An address with the group bit names many receivers and cannot be a station's own.
    if (address == nullptr || (address->Addr[0] & kGroupBit) != 0) return EFI_INVALID_PARAMETER;
    mode_.CurrentAddress = MacAt(address->Addr);
    return {};
  }

  Result<void> MCastIpToMac(BOOLEAN ipv6, const EFI_IP_ADDRESS& ip, EFI_MAC_ADDRESS& mac) const {
    TRY(CheckInitialized());
    mac = {};
    if (ipv6 != 0) {
      const std::span address(ip.v6.Addr);
      // IPv6 multicast addresses begin with 0xFF. The result is 33 33 in hexadecimal, then the
      // last four bytes of the address.
      if (address[0] != 0xFF) return EFI_INVALID_PARAMETER;
      mac.Addr[0] = mac.Addr[1] = 0x33;
      std::ranges::copy(address.last<4>(), &mac.Addr[2]);
      return {};
    }
    const std::span address(ip.v4.Addr);
    // The top four bits 1110 mark IPv4 multicast, first bytes 224 to 239.
    if ((address[0] & 0xF0) != 0xE0) return EFI_INVALID_PARAMETER;
    // Only the low 23 bits of the address are kept: the bytes 239, 129, 2, 3 end in 1, 2, 3, as do
    // 239, 1, 2, 3. Different groups can therefore share one hardware address.
    const uint8_t prefix[] = {0x01, 0x00, 0x5E, static_cast<uint8_t>(address[1] & 0x7F), address[2], address[3]};
    std::ranges::copy(prefix, mac.Addr);
    return {};
  }

  Result<void> GetStatus(uint32_t* interrupt_status, void** transmitted) {
    const RaisedTpl exclusive(TPL_NOTIFY);
    TRY(CheckInitialized());
    if (interrupt_status == nullptr && transmitted == nullptr) return EFI_INVALID_PARAMETER;
    TRY(Poll());
    NoteLink();
    // Reading the flags clears both, but a caller that passes no pointer for them leaves them
    // standing for the next call.
    if (interrupt_status != nullptr) {
      *interrupt_status = (received_since_status_ ? EFI_SIMPLE_NETWORK_RECEIVE_INTERRUPT : 0) |
                          (sent_since_status_ ? EFI_SIMPLE_NETWORK_TRANSMIT_INTERRUPT : 0);
      received_since_status_ = sent_since_status_ = false;
    }
    if (transmitted != nullptr) {
      *transmitted = nullptr;
      // One frame is given back for each call, in the order in which they finished. Emptying its
      // entry in sending_ is what frees the slot, so a caller that never asks can send 32 frames
      // and no more.
      if (!sent_.Empty()) {
        const uint16_t slot = sent_.Front();
        sent_.Pop();
        *transmitted = std::exchange(sending_[slot], nullptr);
      }
    }
    return {};
  }

  // With a header size, the header is written at the start of the caller's frame.
  Result<void> Transmit(size_t header_size, size_t size, void* buffer, const EFI_MAC_ADDRESS* source,
                        const EFI_MAC_ADDRESS* destination, const uint16_t* protocol) {
    const RaisedTpl exclusive(TPL_NOTIFY);
    TRY(CheckInitialized());
    if (buffer == nullptr) return EFI_INVALID_PARAMETER;
    // The frame must have room for the Ethernet header, whether the caller has filled it in or we
    // do so below.
    if (size < mode_.MediaHeaderSize) return EFI_BUFFER_TOO_SMALL;
    if (size > kLargestFrame) return EFI_INVALID_PARAMETER;
    const MutableBytes frame = MutableBytesAt(buffer, size);
    if (header_size != 0) {
      if (header_size != mode_.MediaHeaderSize || destination == nullptr || protocol == nullptr)
        return EFI_INVALID_PARAMETER;
      const EFI_MAC_ADDRESS& from = source != nullptr ? *source : mode_.CurrentAddress;
      std::copy_n(destination->Addr, kMacSize, frame.data());
      std::copy_n(from.Addr, kMacSize, frame.subspan(kMacSize).data());
      // The type follows the two addresses, at offset 12, with its high byte first: 0x0800 is
      // stored as 08 00.
      Store(frame, 2 * kMacSize, std::byteswap(*protocol));
    }
    // Collects finished frames, which gives their descriptors back, though not their slots.
    TRY(Poll());
    // Null marks a free slot. That works because a null buffer was refused above.
    const auto* free = std::ranges::find(sending_, nullptr);
    if (free == std::end(sending_) || card_->transmit.FreeDescriptors() == 0) return EFI_NOT_READY;
    const auto slot = static_cast<uint16_t>(free - std::begin(sending_));
    Packet& packet = std::span(card_->buffers->transmit)[slot];
    // Zeroed, as we ask the card for neither checksums nor segmentation; the slot may hold an
    // older header.
    packet.header = {};
    MemoryMove(MutableBytes(packet.frame).first(size), frame);
    // The length counts the packet header as well: a frame of 60 bytes makes a segment of 72.
    const Segment segment{card_->buffers.DeviceAddressOf(packet), static_cast<uint32_t>(sizeof(PacketHeader) + size),
                          false};
    if (!card_->transmit.Post(std::array{segment}, slot) || !card_->transmit.Notify()) return Fail();
    // Recorded only after the card has been told. A frame that failed to go out is thus not given
    // back as sent when Fail halts the card.
    sending_[slot] = buffer;
    in_flight_[slot] = true;
    return {};
  }

  Result<void> Receive(size_t* header_size, size_t& size, void* buffer, EFI_MAC_ADDRESS* source,
                       EFI_MAC_ADDRESS* destination, uint16_t* protocol) {
    const RaisedTpl exclusive(TPL_NOTIFY);
    TRY(CheckInitialized());
    if (buffer == nullptr) return EFI_INVALID_PARAMETER;
    TRY(Poll());
    if (arrived_.Empty()) return EFI_NOT_READY;
    const uint16_t slot = arrived_.Front();
    const size_t length = lengths_[slot];
    const Bytes frame = Bytes(std::span(card_->buffers->receive)[slot].frame).first(length);
    // The frame stays at the front of the queue, and the caller learns the size it needs to try
    // again.
    if (size < length) {
      size = length;
      return EFI_BUFFER_TOO_SMALL;
    }
    MemoryMove(MutableBytesAt(buffer, length), frame);
    size = length;
    if (header_size != nullptr) *header_size = kEthernetHeaderSize;
    if (destination != nullptr) *destination = MacAt(frame.data());
    if (source != nullptr) *source = MacAt(&frame[kMacSize]);
    // Stored with the high byte first, so it is swapped into our order.
    if (protocol != nullptr) *protocol = std::byteswap(Load<uint16_t>(frame, 2 * kMacSize));
    arrived_.Pop();
    // The slot goes back to the card last, since from then on the card may overwrite the frame.
    if (!Repost(slot) || !card_->receive.Notify()) return Fail();
    return {};
  }

  EFI_SIMPLE_NETWORK_MODE mode_{};
  uint64_t features_ = 0;
  std::optional<Card> card_;
  bool running_ = false;
  SlotQueue<kReceiveSlots> arrived_;
  // Frame lengths by receive slot, without the packet header; valid for the slots in arrived_.
  std::array<uint16_t, kReceiveSlots> lengths_{};
  std::array<void*, kTransmitSlots> sending_{};  // The caller's frame of each slot, until it is given back.
  // True while the card may still read the slot. Once it is false and sending_ is still set, the
  // frame waits in sent_ for GetStatus.
  std::array<bool, kTransmitSlots> in_flight_{};
  SlotQueue<kTransmitSlots> sent_;
  bool received_since_status_ = false, sent_since_status_ = false;
  // Declared after the card and the slot queues that their notifications use, so both events are
  // closed before those go.
  Event wait_for_packet_;
  Event on_exit_;
  DevicePath path_;
  ChildHandle<EFI_PCI_IO_PROTOCOL> child_;
};

}  // namespace

Result<void> InstallNetworkDriver(EFI_HANDLE image) { return InstallDriver<Nic>(image); }

}  // namespace lumvo::firmware_core::devices::virtio
