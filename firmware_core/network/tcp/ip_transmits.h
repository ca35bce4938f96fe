// Segments on their way through an IP child of either version, which may finish them later than it was handed them:
// each keeps its bytes until its token has a final status. Each token has an event of its own, since the IP layers
// refuse a token whose event is already queued. A limit keeps an IP layer that holds segments back from taking
// without end; beyond it a segment is lost like any other, and sent again.
#pragma once

#include <type_traits>

#include "base/containers/buffer.h"
#include "base/containers/list.h"
#include "base/memory/pool.h"
#include "base/services/event.h"
#include "uefi/protocol/ip4.h"
#include "uefi/protocol/ip6.h"

namespace lumvo::firmware_core::network::tcp {

template <class Ip>
class IpTransmits {
  static constexpr bool kVersion4 = std::is_same_v<Ip, EFI_IP4_PROTOCOL>;
  using Token = std::conditional_t<kVersion4, EFI_IP4_COMPLETION_TOKEN, EFI_IP6_COMPLETION_TOKEN>;
  using Data = std::conditional_t<kVersion4, EFI_IP4_TRANSMIT_DATA, EFI_IP6_TRANSMIT_DATA>;
  using Address = std::conditional_t<kVersion4, EFI_IPv4_ADDRESS, EFI_IPv6_ADDRESS>;

  struct Entry : ListNode<> {
    Token token{};
    Data data{};
    Buffer bytes;
    Event done;
  };

 public:
  static constexpr size_t kLimit = 256;

  IpTransmits() = default;
  IpTransmits(const IpTransmits&) = delete;
  IpTransmits& operator=(const IpTransmits&) = delete;
  ~IpTransmits() { Clear(); }

  // A copy of the segment goes to the destination with the protocol the child was configured with.
  void Send(Ip& ip, const Address& destination, uint8_t protocol, Bytes segment) {
    Finish();
    if (count_ == kLimit) return;
    auto entry = MakeBox<Entry>();
    if (!entry) return;
    auto bytes = Buffer::CopyOf(segment);
    if (!bytes) return;
    Entry& sending = **entry;
    sending.bytes = std::move(*bytes);
    auto done = Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                              {[](EFI_EVENT, void* context) { static_cast<IpTransmits*>(context)->Finish(); }, this});
    if (!done) return;
    sending.done = std::move(*done);
    const auto length = static_cast<uint32_t>(segment.size());
    if constexpr (kVersion4) {
      static_cast<void>(protocol);
      sending.data = {.DestinationAddress = destination,
                      .OverrideData = nullptr,
                      .OptionsLength = 0,
                      .OptionsBuffer = nullptr,
                      .TotalDataLength = length,
                      .FragmentCount = 1,
                      .FragmentTable = {{length, sending.bytes.data()}}};
    } else {
      sending.data = {.DestinationAddress = destination,
                      .OverrideData = nullptr,
                      .ExtHdrsLength = 0,
                      .ExtHdrs = nullptr,
                      .NextHeader = protocol,
                      .DataLength = length,
                      .FragmentCount = 1,
                      .FragmentTable = {{length, sending.bytes.data()}}};
    }
    sending.token = {.Event = sending.done.Get(), .Status = EFI_NOT_READY, .Packet = {.TxData = &sending.data}};
    entries_.PushBack(sending);
    ++count_;
    Ignore(entry->Release());
    if (EFI_ERROR(ip.Transmit(&ip, &sending.token))) sending.token.Status = EFI_ABORTED;
  }

  // The segments whose token has its final status go.
  void Finish() {
    for (Entry* entry = entries_.First(); entry != nullptr;) {
      Entry* next = entries_.After(*entry);
      if (entry->token.Status != EFI_NOT_READY) Drop(*entry);
      entry = next;
    }
  }

  // For after the IP child went, which ended every token.
  void Clear() {
    while (Entry* entry = entries_.First()) Drop(*entry);
  }

 private:
  void Drop(Entry& entry) {
    entries_.Remove(entry);
    --count_;
    Box<Entry>::Adopt(&entry).Reset();
  }

  List<Entry> entries_;
  size_t count_ = 0;
};

}  // namespace lumvo::firmware_core::network::tcp
