// The UDP service of one controller: its service binding, the ports of its children, the one-second tick that ages
// what they hold, and the port-unreachable answer for datagrams that no child takes.
#include "firmware_core/network/udp4/service.h"

#include "base/net/address.h"
#include "base/net/layer_utilities.h"
#include "base/services/task_priority.h"
#include "firmware_core/network/udp4/udp4.h"

namespace lumvo::firmware_core::network::udp4 {

Result<void> Udp4Service::Start() {
  TRY(LayeredService::Start());
  ticks_ = TRY(Event::CreateTimer(TimerPeriodic, Seconds(1), TPL_CALLBACK, Notify::Of<&Udp4Service::Tick>(*this)));
  return {};
}

Result<void> Udp4Service::Stop() {
  TRY(LayeredService::Stop());
  ticks_.Close();
  return {};
}

bool Udp4Service::IsPortTaken(const Udp4Child& asking, uint16_t port, uint32_t station) const {
  return Children().FindIf([&](const Udp4Child& child) {
    if (&child == &asking || !child.IsConfigured() || child.Configuration().StationPort != port) return false;
    const uint32_t other =
        child.Configuration().UseDefaultAddress != 0 ? 0 : Ipv4ToHost(child.Configuration().StationAddress);
    return station == 0 || other == 0 || station == other;
  }) != nullptr;
}

// Every configured child's IPv4 child is given its own copy of a datagram for its interface, so the first child
// whose address is the destination answers for all of them. Broadcasts, multicasts and odd sources get no answer.
void Udp4Service::NoteUnclaimed(Udp4Child& receiver, const EFI_IP4_RECEIVE_DATA& datagram, uint16_t destination_port,
                                uint16_t source_port) {
  const uint32_t source = Ipv4ToHost(datagram.Header->SourceAddress);
  const uint32_t destination = Ipv4ToHost(datagram.Header->DestinationAddress);
  const auto is_unicast = [](uint32_t address) {
    return address != 0 && address != kIpv4Broadcast && !IsIpv4Multicast(address);
  };
  if (!is_unicast(source) || !is_unicast(destination)) return;
  const Udp4Child* answering =
      Children().FindIf([&](const Udp4Child& child) { return child.CurrentStation() == destination; });
  if (answering != &receiver) return;
  const bool taken = Children().FindIf([&](const Udp4Child& child) {
    const uint32_t station = child.CurrentStation();
    const bool reaches = station == destination || station == 0 || child.Configuration().AcceptPromiscuous != 0;
    return child.IsConfigured() && reaches && child.Accepts(destination_port, source, source_port);
  }) != nullptr;
  if (!taken) receiver.SendPortUnreachable(datagram);
}

void Udp4Service::Tick() {
  for (Udp4Child& child : Children()) child.Tick();
  RunDeferredCalls();
}

Result<void> Install(EFI_HANDLE image) { return service_binding::InstallLayeredDriver<Udp4Service>(image); }

}  // namespace lumvo::firmware_core::network::udp4
