// What both IP layers' children keep between their callers and the layer: the receive and transmit tokens that wait,
// keyed by the token, the received datagrams that no token took yet, each with its seconds left, and the receive
// wraps that receivers still hold. Token is the layer's completion token, Info its receive information and the wraps
// its own; which frames a token's packet made and how a datagram becomes a receive record stay with the layer.
#pragma once

#include "base/containers/list.h"
#include "base/containers/vector.h"
#include "base/memory/pool.h"
#include "base/net/key_value_map.h"
#include "base/net/layer_utilities.h"
#include "base/net/packet_buffer.h"
#include "base/services/task_priority.h"

namespace lumvo::network::common {

// Whether the token, or another with its event, waits in the map already.
template <typename Token>
bool RejectQueuedToken(KeyValueMap& map, const Token* token) {
  bool found = false;
  Ignore(map.VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
    const auto* queued = static_cast<const Token*>(item.key);
    found = found || queued == token || queued->Event == token->Event;
    return {};
  }));
  return found;
}

// A child's time-out, in microseconds, as the seconds that its queues count: rounded up, without wrapping.
constexpr uint32_t LifeOfTimeout(uint32_t microseconds) {
  constexpr uint64_t kMicrosecondsPerSecond = 1000000;
  return static_cast<uint32_t>((uint64_t{microseconds} + kMicrosecondsPerSecond - 1) / kMicrosecondsPerSecond);
}

template <typename Token, typename Info, typename ReceiveWrap, typename TransmitWrap>
class ChildQueues {
 public:
  // A child keeps at most this many received datagrams; the oldest go.
  static constexpr uint32_t kReceivedQueueLimit = 64;

  ChildQueues() = default;
  ChildQueues(const ChildQueues&) = delete;
  ChildQueues& operator=(const ChildQueues&) = delete;
  ~ChildQueues() {
    DropReceived();
    // What a receiver still holds stays its own; its recycle then finds no child.
    const RaisedTpl raised(TPL_NOTIFY);
    while (ReceiveWrap* wrap = delivered_.PopFront()) wrap->child = nullptr;
  }

  KeyValueMap& TransmitTokens() { return transmit_tokens_; }
  bool HoldsTokens() const { return !transmit_tokens_.empty() || !receive_tokens_.empty(); }

  // Queues a receive token, refused while it or its event waits already.
  Result<void> QueueReceive(Token* token) {
    if (RejectQueuedToken(receive_tokens_, token)) return EFI_ACCESS_DENIED;
    return receive_tokens_.AppendKeyValuePair(token, nullptr);
  }

  // Ends the tokens that match, or all for none: a transmit token's frames are aborted by abort_frames, given its
  // packet, and complete it; a receive token completes here, aborted. EFI_NOT_FOUND when the token waited in
  // neither map; with none, EFI_DEVICE_ERROR when tokens are left.
  Result<void> Abort(const Token* token, auto abort_frames) {
    bool found = false;
    const auto matches = [&](const KeyValueMap::Item& item) { return token == nullptr || item.key == token; };
    // Collected first: cancelling a frame may complete the token and take it out of the map.
    Vector<const PacketBuffer*> packets;
    TRY(transmit_tokens_.VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
      if (matches(item)) TRY(packets.Append(static_cast<TransmitWrap*>(item.value)->packet));
      return {};
    }));
    for (const PacketBuffer* packet : packets.View()) {
      found = true;
      abort_frames(packet);
    }
    TRY(receive_tokens_.VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
      if (!matches(item)) return {};
      auto* receive = static_cast<Token*>(item.key);
      receive_tokens_.RemoveKeyValuePair(item);
      receive->Packet.RxData = nullptr;
      receive->Status = EFI_ABORTED;
      Ignore(BootServices().SignalEvent(receive->Event));
      found = true;
      return {};
    }));
    RunDeferredCalls();
    if (token != nullptr) return found ? Result<void>() : EFI_NOT_FOUND;
    if (HoldsTokens()) return EFI_DEVICE_ERROR;
    return {};
  }

  // Queues a datagram for the child's receive time-out, 0 being for ever. A receiver that does not keep up loses the
  // oldest.
  void Enqueue(Packet packet, uint32_t receive_timeout) {
    Info::Of(*packet).life = LifeOfTimeout(receive_timeout);
    received_.PushBack(*packet.Release());
    if (++received_count_ > kReceivedQueueLimit) {
      ReleasePacketBuffer(*received_.PopFront());
      --received_count_;
    }
  }

  // A second passed: queued datagrams and transmit tokens age. The frames of a transmit whose time ran out are
  // aborted by abort_frames, given its packet.
  void Tick(auto abort_frames) {
    for (PacketBuffer* packet = received_.First(); packet != nullptr;) {
      PacketBuffer* next = received_.After(*packet);
      uint32_t& life = Info::Of(*packet).life;
      if (life != 0 && --life == 0) {
        received_.Remove(*packet);
        --received_count_;
        ReleasePacketBuffer(*packet);
      }
      packet = next;
    }
    Vector<const PacketBuffer*> expired;
    Ignore(transmit_tokens_.VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
      auto& wrap = *static_cast<TransmitWrap*>(item.value);
      if (wrap.life > 0 && --wrap.life == 0) Ignore(expired.Append(wrap.packet));
      return {};
    }));
    for (const PacketBuffer* packet : expired.View()) abort_frames(packet);
  }

  // Gives queued datagrams to waiting receive tokens, oldest to oldest, each through a receive record that build
  // makes of its own copy; a datagram whose record cannot be built stays queued.
  Result<void> HandOver(auto build) {
    while (!received_.empty() && !receive_tokens_.empty()) {
      PacketBuffer* first = received_.First();
      auto clone = SlicePacketBuffer(*first, 0, first->total_size, 0);
      if (!clone) return EFI_OUT_OF_RESOURCES;
      const EFI_STATUS status = Info::Of(*first).status;
      ReceiveWrap* wrap = TRY(build(std::move(*clone)));
      received_.Remove(*first);
      --received_count_;
      ReleasePacketBuffer(*first);
      {
        const RaisedTpl raised(TPL_NOTIFY);
        delivered_.PushBack(*wrap);
      }
      auto* token = static_cast<Token*>(receive_tokens_.TakeFirstKeyValuePair());
      token->Status = status;
      token->Packet.RxData = wrap->receive_data;
      Ignore(BootServices().SignalEvent(token->Event));
    }
    return {};
  }

  // A receiver gave its record back.
  static void Recycle(void* context) {
    Box<ReceiveWrap> wrap = Box<ReceiveWrap>::Adopt(static_cast<ReceiveWrap*>(context));
    // The wrap leaves the delivered list, or is alone since its child went.
    wrap->Unlink();
  }

  // The last reference to a transmit's packet went: its token leaves the child's queues, when the child is still
  // there, and is signalled if it was sent.
  static void FinishTransmit(const TransmitWrap& wrap, ChildQueues* queues) {
    if (queues != nullptr) {
      if (KeyValueMap::Item* item = queues->transmit_tokens_.FindKey(wrap.token)) {
        queues->transmit_tokens_.RemoveKeyValuePair(*item);
      }
    }
    if (wrap.sent) {
      Ignore(BootServices().SignalEvent(wrap.token->Event));
      RunDeferredCalls();
    }
  }

  // Everything queued goes, without completing a token.
  void Clear() {
    DropReceived();
    receive_tokens_.ClearKeyValueMap();
    transmit_tokens_.ClearKeyValueMap();
  }

 private:
  void DropReceived() {
    while (PacketBuffer* packet = received_.PopFront()) ReleasePacketBuffer(*packet);
    received_count_ = 0;
  }

  KeyValueMap receive_tokens_;
  KeyValueMap transmit_tokens_;
  List<PacketBuffer> received_;  // Each holds a reference.
  uint32_t received_count_ = 0;
  List<ReceiveWrap> delivered_;
};

}  // namespace lumvo::network::common
