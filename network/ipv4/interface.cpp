// Interfaces and the link: frames go to the managed network at once when their next hop's hardware address is known
// (broadcast, multicast, or in ARP's cache), else wait in a queue per next hop until ARP answers. Every frame that
// EmitIp4Frame accepts ends in exactly one callback. Completions arrive at TPL_NOTIFY and only queue their work.
#include "network/ipv4/interface.h"

#include "base/memory/pool.h"
#include "base/net/address.h"
#include "base/net/controller.h"
#include "base/net/layer_utilities.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "network/common/link_send_token.h"
#include "network/ipv4/service.h"

namespace lumvo::network::ipv4 {
namespace {

constexpr uint16_t kIpv4EtherType = 0x0800;

void DisposeIp4LinkSendToken(Ipv4LinkSendToken* token) { Box<Ipv4LinkSendToken>::Adopt(token).Reset(); }

// Ends a frame: its callback takes the packet, then the token goes.
void CompleteFrame(Ipv4LinkSendToken* token, EFI_STATUS status) {
  Ipv4LinkSendToken& frame = *token;
  frame.Unlink();
  const Ipv4FrameCallback callback = frame.callback;
  Ipv4ChildRecord* child = frame.child;
  void* context = frame.context;
  Packet packet = std::move(frame.packet);
  DisposeIp4LinkSendToken(token);
  callback(child, std::move(packet), status, 0, context);
}

void FinishIp4FrameSend(void* token) {
  auto* frame = static_cast<Ipv4LinkSendToken*>(token);
  CompleteFrame(frame, frame->token.Status);
}

void QueueIp4FrameSent(EFI_EVENT /*event*/, void* token) { QueueDeferredCall(FinishIp4FrameSend, token); }

Result<Ipv4LinkSendToken*> MakeSendToken(Ipv4Interface& interface, Ipv4ChildRecord* child, Packet packet,
                                         Ipv4FrameCallback callback, void* context) {
  return common::MakeLinkSendToken<Ipv4LinkSendToken>(interface, child, std::move(packet), callback, context,
                                                      interface.mac, kIpv4EtherType, QueueIp4FrameSent);
}

Result<void> TransmitFrame(Ipv4Interface& interface, Ipv4LinkSendToken& token) {
  interface.sent_frames.PushBack(token);
  const EFI_STATUS status = interface.mnp->Transmit(interface.mnp, &token.token);
  if (EFI_ERROR(status)) {
    token.Unlink();
    return status;
  }
  return {};
}

bool IsZeroMac(const EFI_MAC_ADDRESS& mac, uint32_t length) {
  return std::ranges::all_of(Bytes(mac.Addr).first(std::min<size_t>(length, sizeof(mac.Addr))),
                             [](uint8_t byte) { return byte == 0; });
}

void SendArpWaitingFrames(void* context) {
  auto* queue = static_cast<Ipv4ArpWaitQueue*>(context);
  Ipv4Interface& interface = *queue->interface;
  queue->Unlink();
  --interface.arp_queue_count;
  const bool resolved = !IsZeroMac(queue->mac, interface.hardware_address_length);
  while (Ipv4LinkSendToken* frame = queue->frames.PopFront()) {
    --queue->frame_count;
    if (resolved) {
      frame->destination = queue->mac;
      if (const auto sent = TransmitFrame(interface, *frame); !sent) CompleteFrame(frame, sent.error());
      continue;
    }
    // On an interface of one address the next hop may have been a guess; a route that names another is tried.
    const uint32_t next_hop = Ipv4ToHost(queue->next_hop);
    bool rerouted = false;
    if (interface.mask == kIpv4Broadcast) {
      for (Ipv4RouteTable* table :
           {frame->child != nullptr ? frame->child->Routes() : nullptr, interface.service->default_routes}) {
        if (table == nullptr || rerouted) continue;
        Ipv4RouteCacheEntry* cached = table->FindIp4RouteCache(next_hop, interface.address);
        if (cached == nullptr || cached->route == nullptr || cached->route->next_hop == 0 ||
            cached->route->next_hop == next_hop) {
          continue;
        }
        cached->next_hop = cached->route->next_hop;
        Ipv4ChildRecord* child = frame->child;
        const Ipv4FrameCallback callback = frame->callback;
        void* frame_context = frame->context;
        Packet packet = std::move(frame->packet);
        DisposeIp4LinkSendToken(frame);
        frame = nullptr;
        rerouted = true;
        if (!EmitIp4Frame(interface, child, packet.Share(), cached->next_hop, callback, frame_context)) {
          callback(child, std::move(packet), EFI_NO_MAPPING, 0, frame_context);
        }
      }
    }
    if (!rerouted) CompleteFrame(frame, EFI_NO_MAPPING);
  }
  Box<Ipv4ArpWaitQueue>::Adopt(queue).Reset();
  RunDeferredCalls();
}

void QueueIp4ArpResolved(EFI_EVENT /*event*/, void* queue) { QueueDeferredCall(SendArpWaitingFrames, queue); }

// A new queue is in the interface's list with its frame before ARP is asked: ARP may answer within the request,
// from its cache or from a reply that the card already held, and the deferred calls that it runs before it returns
// then send the queue's frames and free it.
Result<void> WaitForResolution(Ipv4Interface& interface, Ipv4LinkSendToken& token, uint32_t next_hop) {
  const EFI_IPv4_ADDRESS address = Ipv4ToNetwork(next_hop);
  Ipv4ArpWaitQueue* queue = interface.arp_queues.FindIf(
      [&](const Ipv4ArpWaitQueue& waiting) { return BytesEqual(Bytes(waiting.next_hop.Addr), Bytes(address.Addr)); });
  if (queue != nullptr) {
    // A queue that is full gives up its oldest frame.
    if (queue->frame_count >= Ipv4Interface::kFramesPerPendingAddress) {
      --queue->frame_count;
      CompleteFrame(queue->frames.First(), EFI_OUT_OF_RESOURCES);
    }
    queue->frames.PushBack(token);
    ++queue->frame_count;
    return {};
  }
  if (interface.arp_queue_count >= Ipv4Interface::kPendingAddresses) return EFI_OUT_OF_RESOURCES;
  Box<Ipv4ArpWaitQueue> made = TRY(MakeBox<Ipv4ArpWaitQueue>());
  made->interface = &interface;
  made->next_hop = address;
  made->event = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {QueueIp4ArpResolved, made.Get()}));
  queue = made.Release();
  interface.arp_queues.PushFront(*queue);
  ++interface.arp_queue_count;
  queue->frames.PushBack(token);
  queue->frame_count = 1;
  const EFI_STATUS status = interface.arp->Request(interface.arp, &queue->next_hop, queue->event.Get(), &queue->mac);
  if (EFI_ERROR(status) && status != EFI_NOT_READY) {
    // Refused at once, so nothing was signalled: the caller ends the frame.
    queue->frames.Remove(token);
    queue->frame_count = 0;
    queue->Unlink();
    --interface.arp_queue_count;
    Box<Ipv4ArpWaitQueue>::Adopt(queue).Reset();
    return status;
  }
  return {};
}

void HandleIp4FrameReceived(void* context) {
  auto* receive = static_cast<Ipv4LinkReceiveToken*>(context);
  Box<Ipv4LinkReceiveToken> token = Box<Ipv4LinkReceiveToken>::Adopt(receive);
  const EFI_STATUS status = token->token.Status;
  EFI_MANAGED_NETWORK_RECEIVE_DATA* data = token->token.Packet.RxData;
  if (token->interface == nullptr) {
    // Cancelled, its interface maybe gone: a frame that came meanwhile goes back.
    if (!EFI_ERROR(status) && data != nullptr) Ignore(BootServices().SignalEvent(data->RecycleEvent));
    return;
  }
  Ipv4Interface& interface = *token->interface;
  if (interface.receive == receive) interface.receive = nullptr;
  Ipv4ServiceRecord* service = token->service;
  if (EFI_ERROR(status) || data == nullptr) {
    token.Reset();
    Ipv4ServiceRecord::TakeInIp4Frame(nullptr, Packet(), EFI_ERROR(status) ? status : EFI_DEVICE_ERROR, 0, service);
    return;
  }
  uint64_t flags = 0;
  if (data->BroadcastFlag) flags |= kIpv4LinkBroadcast;
  if (data->MulticastFlag) flags |= kIpv4LinkMulticast;
  if (data->PromiscuousFlag) flags |= kIpv4LinkPromiscuous;
  const PacketFragment fragment{data->DataLength, data->PacketData};
  const EFI_EVENT recycle = data->RecycleEvent;
  // The managed network gets its frame back when the last packet that views it goes.
  auto packet = WrapFragmentsWithHeader(
      {&fragment, 1}, 0, std::min<uint32_t>(data->DataLength, Ipv4Header::kMaximumSize),
      [](void* event) { Ignore(BootServices().SignalEvent(static_cast<EFI_EVENT>(event))); }, recycle);
  token.Reset();
  if (!packet) {
    Ignore(BootServices().SignalEvent(recycle));
    Ipv4ServiceRecord::TakeInIp4Frame(nullptr, Packet(), EFI_OUT_OF_RESOURCES, 0, service);
    return;
  }
  Ipv4ServiceRecord::TakeInIp4Frame(nullptr, std::move(*packet), EFI_SUCCESS, flags, service);
}

void QueueIp4FrameReceived(EFI_EVENT /*event*/, void* token) { QueueDeferredCall(HandleIp4FrameReceived, token); }

Result<void> RemoveArpChild(Ipv4Interface& interface) {
  if (interface.arp_child == nullptr) return {};
  Ignore(BootServices().CloseProtocol(interface.arp_child, &EFI_ARP_PROTOCOL::kGuid, interface.image,
                                      interface.controller));
  const EFI_HANDLE child = std::exchange(interface.arp_child, nullptr);
  interface.arp = nullptr;
  return DestroyChildViaServiceBinding(interface.controller, EFI_ARP_PROTOCOL::kServiceBindingGuid, child);
}

}  // namespace

Ipv4ArpWaitQueue::~Ipv4ArpWaitQueue() {
  // Only empty queues are freed; what would still wait is ended by the caller first.
  while (Ipv4LinkSendToken* frame = frames.PopFront()) CompleteFrame(frame, EFI_ABORTED);
}

bool FrameOfChild(const Ipv4LinkSendToken& frame, const void* child) { return frame.child == child; }

bool FrameOfPacket(const Ipv4LinkSendToken& frame, const void* packet) {
  return frame.packet.Get() == packet || frame.context == packet;
}

Result<Ipv4Interface*> CreateIp4Interface(Ipv4ServiceRecord& service) {
  Box<Ipv4Interface> interface = TRY(MakeBox<Ipv4Interface>());
  interface->controller = service.controller;
  interface->image = service.image;
  interface->mnp = service.mnp;
  interface->service = &service;
  EFI_SIMPLE_NETWORK_MODE mode{};
  const EFI_STATUS status = service.mnp->GetModeData(service.mnp, nullptr, &mode);
  if (EFI_ERROR(status) && status != EFI_NOT_STARTED) return status;
  interface->mac = mode.CurrentAddress;
  interface->broadcast_mac = mode.BroadcastAddress;
  interface->hardware_address_length = mode.HwAddressSize;
  return interface.Release();
}

Result<void> SetIp4InterfaceAddress(Ipv4Interface& interface, uint32_t address, uint32_t mask) {
  interface.address = address;
  interface.mask = mask;
  interface.broadcast = address | ~mask;
  constexpr uint32_t kLargestPrefixWithBroadcast = 30;
  interface.has_broadcast = address != 0 && GetIpv4PrefixLength(mask) <= kLargestPrefixWithBroadcast;
  interface.configured = false;
  TRY(RemoveArpChild(interface));
  if (address == 0) {
    interface.configured = true;
    return {};
  }
  interface.arp_child = TRY(CreateChildViaServiceBinding(interface.controller, EFI_ARP_PROTOCOL::kServiceBindingGuid));
  void* arp = nullptr;
  EFI_STATUS status = BootServices().OpenProtocol(interface.arp_child, &EFI_ARP_PROTOCOL::kGuid, &arp, interface.image,
                                                  interface.controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR(status)) {
    interface.arp = static_cast<EFI_ARP_PROTOCOL*>(arp);
    EFI_IPv4_ADDRESS station = Ipv4ToNetwork(address);
    const EFI_ARP_CONFIG_DATA configuration{
        .SwAddressType = kIpv4EtherType, .SwAddressLength = sizeof(station), .StationAddress = &station};
    status = interface.arp->Configure(interface.arp, &configuration);
  }
  if (EFI_ERROR(status)) {
    Ignore(RemoveArpChild(interface));
    return status;
  }
  interface.configured = true;
  return {};
}

void AbortIp4InterfaceFrames(Ipv4Interface& interface, EFI_STATUS status, Ipv4FrameMatch match, const void* context) {
  for (Ipv4ArpWaitQueue* queue = interface.arp_queues.First(); queue != nullptr;) {
    Ipv4ArpWaitQueue* next_queue = interface.arp_queues.After(*queue);
    for (Ipv4LinkSendToken* frame = queue->frames.First(); frame != nullptr;) {
      Ipv4LinkSendToken* next = queue->frames.After(*frame);
      if (match == nullptr || match(*frame, context)) {
        --queue->frame_count;
        CompleteFrame(frame, status);
      }
      frame = next;
    }
    if (queue->frames.empty()) {
      // Closed first: the resolution that a cancel signals must not reach a queue that is gone.
      const EFI_EVENT event = queue->event.Get();
      queue->event.Close();
      Ignore(interface.arp->Cancel(interface.arp, &queue->next_hop, event));
      queue->Unlink();
      --interface.arp_queue_count;
      Box<Ipv4ArpWaitQueue>::Adopt(queue).Reset();
    }
    queue = next_queue;
  }
  for (Ipv4LinkSendToken* frame = interface.sent_frames.First(); frame != nullptr;) {
    Ipv4LinkSendToken* next = interface.sent_frames.After(*frame);
    if (match == nullptr || match(*frame, context)) {
      // The cancelled completion is signalled now; its deferred call ends the frame.
      Ignore(interface.mnp->Cancel(interface.mnp, &frame->token));
    }
    frame = next;
  }
}

void ReleaseIp4Interface(Ipv4Interface* interface, Ipv4ChildRecord* child) {
  if (interface == nullptr) return;
  if (child != nullptr) AbortIp4InterfaceFrames(*interface, EFI_ABORTED, FrameOfChild, child);
  if (--interface->reference_count != 0) return;
  AbortIp4InterfaceFrames(*interface, EFI_ABORTED, nullptr, nullptr);
  // Cancelled frames complete through deferred calls, which must not find the interface gone.
  RunDeferredCalls();
  for (Ipv4LinkSendToken* frame = interface->sent_frames.First(); frame != nullptr;) {
    Ipv4LinkSendToken* next = interface->sent_frames.After(*frame);
    frame->event.Close();
    CompleteFrame(frame, EFI_ABORTED);
    frame = next;
  }
  CancelIp4FrameReceive(*interface);
  Ignore(RemoveArpChild(*interface));
  interface->Unlink();
  Box<Ipv4Interface>::Adopt(interface).Reset();
}

Result<void> EmitIp4Frame(Ipv4Interface& interface, Ipv4ChildRecord* child, Packet packet, uint32_t next_hop,
                          Ipv4FrameCallback callback, void* context) {
  Ipv4LinkSendToken* token = TRY(MakeSendToken(interface, child, std::move(packet), callback, context));
  // A refused frame is no frame: its packet is released and no callback runs.
  const auto refuse = [&](EFI_STATUS status) {
    DisposeIp4LinkSendToken(token);
    return status;
  };
  if (next_hop == kIpv4Broadcast) {
    token->destination = interface.broadcast_mac;
  } else if (IsIpv4Multicast(next_hop)) {
    EFI_IP_ADDRESS group{};
    group.v4 = Ipv4ToNetwork(next_hop);
    const EFI_STATUS status = interface.mnp->McastIpToMac(interface.mnp, false, &group, &token->destination);
    if (EFI_ERROR(status)) return refuse(status);
  } else {
    if (interface.arp == nullptr) return refuse(EFI_NO_MAPPING);
    EFI_IPv4_ADDRESS address = Ipv4ToNetwork(next_hop);
    const EFI_STATUS status = interface.arp->Request(interface.arp, &address, nullptr, &token->destination);
    if (status == EFI_NOT_READY) {
      if (const auto waiting = WaitForResolution(interface, *token, next_hop); !waiting) return refuse(waiting.error());
      return {};
    }
    if (EFI_ERROR(status)) return refuse(status);
  }
  if (const auto sent = TransmitFrame(interface, *token); !sent) return refuse(sent.error());
  return {};
}

Result<void> PostIp4FrameReceive(Ipv4Interface& interface) {
  if (interface.receive != nullptr) return EFI_ALREADY_STARTED;
  Box<Ipv4LinkReceiveToken> token = TRY(MakeBox<Ipv4LinkReceiveToken>());
  token->interface = &interface;
  token->service = interface.service;
  token->event = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {QueueIp4FrameReceived, token.Get()}));
  token->token = {.Event = token->event.Get(), .Status = EFI_NOT_READY, .Packet = {}};
  interface.receive = token.Get();
  const EFI_STATUS status = interface.mnp->Receive(interface.mnp, &token->token);
  if (EFI_ERROR(status)) {
    interface.receive = nullptr;
    return status;
  }
  Ignore(token.Release());
  return {};
}

void CancelIp4FrameReceive(Ipv4Interface& interface) {
  const RaisedTpl raised(TPL_CALLBACK);
  Ipv4LinkReceiveToken* token = std::exchange(interface.receive, nullptr);
  if (token == nullptr) return;
  // Its completion, queued now, finds the token detached: it frees it and hands nothing on.
  token->interface = nullptr;
  Ignore(interface.mnp->Cancel(interface.mnp, &token->token));
}

}  // namespace lumvo::network::ipv4
