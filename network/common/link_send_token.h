// What both IP layers ask of the managed network: the configuration of their own child of it, promiscuous while any
// child of theirs wants it, and the frame that they hand it, a layer's send token, with the transmit data that lists
// each view of its packet. Token is the layer's own, with the same fields in both: whom the frame is for (interface,
// child, callback, context), the packet, the addresses, the event, the completion token and the transmit data.
#pragma once

#include <algorithm>

#include "base/memory/pool.h"
#include "base/net/packet_buffer.h"
#include "base/services/event.h"
#include "uefi/protocol/managed_network.h"

namespace lumvo::network::common {

// An IP layer's child of the managed network: every frame of its EtherType that is for the station, its groups or
// everyone, with the queues flushed when the network resets.
constexpr EFI_MANAGED_NETWORK_CONFIG_DATA IpLinkConfiguration(uint16_t ether_type) {
  return {
      .ProtocolTypeFilter = ether_type,
      .EnableUnicastReceive = true,
      .EnableMulticastReceive = true,
      .EnableBroadcastReceive = true,
      .EnablePromiscuousReceive = false,
      .FlushQueuesOnReset = true,
      .EnableReceiveTimestamps = false,
      .DisableBackgroundPolling = false,
  };
}

// Notes on each interface whether a configured child of it accepts every frame, and receives promiscuously while any
// does; a change, or force, configures the network again. Where the network refuses, the configuration stays as it
// was.
Result<void> RefreshLinkReceiveFilter(EFI_MANAGED_NETWORK_PROTOCOL& mnp, EFI_MANAGED_NETWORK_CONFIG_DATA& configuration,
                                      auto& interfaces, bool force) {
  bool promiscuous = configuration.EnablePromiscuousReceive;
  if (!force) {
    promiscuous = false;
    for (auto& interface : interfaces) {
      interface.promiscuous = false;
      for (const auto& child : interface.children) {
        if (child.IsConfigured() && child.Configuration().AcceptPromiscuous) interface.promiscuous = true;
      }
      promiscuous = promiscuous || interface.promiscuous;
    }
    if (promiscuous == static_cast<bool>(configuration.EnablePromiscuousReceive)) return {};
  }
  const BOOLEAN before = configuration.EnablePromiscuousReceive;
  configuration.EnablePromiscuousReceive = promiscuous;
  const EFI_STATUS status = mnp.Configure(&mnp, &configuration);
  if (EFI_ERROR(status)) configuration.EnablePromiscuousReceive = before;
  return status;
}

// A frame of packet from source, of ether_type, not yet sent: its event calls sent once the network is done with it.
template <typename Token>
Result<Token*> MakeLinkSendToken(auto& interface, auto* child, Packet packet, auto callback, void* context,
                                 const EFI_MAC_ADDRESS& source, uint16_t ether_type, EFI_EVENT_NOTIFY sent) {
  Box<Token> token = TRY(MakeBox<Token>());
  const uint32_t fragments = std::max<uint32_t>(CountPacketFragments(*packet), 1);
  const size_t size =
      sizeof(EFI_MANAGED_NETWORK_TRANSMIT_DATA) + (fragments - 1) * sizeof(EFI_MANAGED_NETWORK_FRAGMENT_DATA);
  token->transmit = static_cast<EFI_MANAGED_NETWORK_TRANSMIT_DATA*>(PoolAllocZeroed(size));
  if (token->transmit == nullptr) return EFI_OUT_OF_RESOURCES;
  token->event = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {sent, token.Get()}));
  auto* table = reinterpret_cast<PacketFragment*>(token->transmit->FragmentTable);
  const auto listed = TRY(ListPacketFragments(*packet, {table, fragments}));
  token->interface = &interface;
  token->child = child;
  token->callback = callback;
  token->context = context;
  token->source = source;
  // Field by field: the fragment table behind them is filled already.
  EFI_MANAGED_NETWORK_TRANSMIT_DATA& transmit = *token->transmit;
  transmit.DestinationAddress = &token->destination;
  transmit.SourceAddress = &token->source;
  transmit.ProtocolType = ether_type;
  transmit.DataLength = packet->total_size;
  transmit.HeaderLength = 0;
  transmit.FragmentCount = static_cast<uint16_t>(listed.size());
  token->token = {.Event = token->event.Get(), .Status = EFI_NOT_READY, .Packet = {.TxData = token->transmit}};
  token->packet = std::move(packet);
  return token.Release();
}

}  // namespace lumvo::network::common
