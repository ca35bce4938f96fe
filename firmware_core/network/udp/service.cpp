// The UDP service of one controller: its service binding, the ports of its children, the one-second tick that ages
// what they hold, and the port-unreachable answer for datagrams that no child takes.
#include "base/net/layer_utilities.h"
#include "base/services/task_priority.h"
#include "firmware_core/network/udp/engine.h"
#include "firmware_core/network/udp/ipv4_family.h"
#include "firmware_core/network/udp/ipv6_family.h"

namespace lumvo::firmware_core::network::udp {

template <class F>
Result<void> UdpService<F>::Start() {
  TRY(Layered::Start());
  ticks_ = TRY(Event::CreateTimer(TimerPeriodic, Seconds(1), TPL_CALLBACK, Notify::Of<&UdpService::Tick>(*this)));
  return {};
}

template <class F>
Result<void> UdpService<F>::Stop() {
  TRY(Layered::Stop());
  ticks_.Close();
  return {};
}

template <class F>
bool UdpService<F>::IsPortTaken(const UdpChild<F>& asking, uint16_t port, const Address& station) const {
  return this->Children().FindIf([&](const UdpChild<F>& child) {
    if (&child == &asking || !child.IsConfigured() || child.Configuration().StationPort != port) return false;
    const Address other = F::Station(child.Configuration());
    return F::IsZero(station) || F::IsZero(other) || station == other;
  }) != nullptr;
}

// Every configured child's IP child is given its own copy of a datagram for its interface, so the first child whose
// address is the destination answers for all of them. Broadcasts, multicasts and odd sources get no answer.
template <class F>
void UdpService<F>::NoteUnclaimed(UdpChild<F>& receiver, const typename F::IpReceiveData& datagram,
                                  uint16_t destination_port, uint16_t source_port) {
  const Address source = F::Source(datagram);
  const Address destination = F::Destination(datagram);
  if (!F::IsUsableUnicast(source) || !F::IsUsableUnicast(destination)) return;
  // Over IPv6 a child at :: may be the one that holds the destination.
  const UdpChild<F>* answering = this->Children().FindIf([&](const UdpChild<F>& child) {
    return child.CurrentStation() == destination ||
           (F::kIpv6 && child.IsConfigured() && F::IsZero(child.CurrentStation()));
  });
  if (answering != &receiver) return;
  const bool taken = this->Children().FindIf([&](const UdpChild<F>& child) {
    const Address station = child.CurrentStation();
    const bool reaches = station == destination || F::IsZero(station) || child.Configuration().AcceptPromiscuous != 0;
    return child.IsConfigured() && reaches && child.Accepts(destination_port, source, source_port);
  }) != nullptr;
  if (!taken) receiver.SendPortUnreachable(datagram);
}

template <class F>
void UdpService<F>::Tick() {
  for (UdpChild<F>& child : this->Children()) child.Tick();
  RunDeferredCalls();
}

template class UdpService<Udp4Family>;
template class UdpService<Udp6Family>;

}  // namespace lumvo::firmware_core::network::udp
