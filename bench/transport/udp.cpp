// UDP over an IPv4 layer played by the bench: time that grows no faster than the datagrams, and a child whose queue
// is full, so that each datagram pushes the oldest out, costing little more than one that takes them.
#include "base/net/layer_utilities.h"
#include "base/services/event.h"
#include "bench/report.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/network/fake_ip4.h"
#include "tests/support/network/udp_datagram.h"
#include "uefi/protocol/udp4.h"

namespace lumvo::bench {
namespace {

using namespace tests;

constexpr double kLinear = 12, kFullQueue = 2;
constexpr uint32_t kOurs = 0xC0000205, kPeer = 0xC0000201;
constexpr uint16_t kPort = 4000;

double TimeReceiving(size_t count, bool full_queue) {
  return MedianOf([&] {
    Machine machine{{.console = false}};
    FakeIp4 ip({.address = kOurs});
    ip.Connect();
    auto* binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
        Must(ProtocolOn(ip.Controller(), EFI_UDP4_PROTOCOL::kServiceBindingGuid)));
    EFI_HANDLE handle = nullptr;
    Must(Result<void>(binding->CreateChild(binding, &handle)));
    auto& udp = *Must(ProtocolOn<EFI_UDP4_PROTOCOL>(handle));
    const EFI_UDP4_CONFIG_DATA config{.TimeToLive = 64, .UseDefaultAddress = true, .StationPort = kPort};
    Must(Result<void>(udp.Configure(&udp, &config)));
    const FakeIp4::Datagram datagram{
        .source = kPeer,
        .destination = kOurs,
        .payload = MakeUdpDatagram(kPeer, 5000, kOurs, kPort, std::vector<uint8_t>(1000, 0x5A))};
    const Event event = Must(Event::Create());
    EFI_UDP4_COMPLETION_TOKEN token{.Event = event.Get()};
    if (!full_queue) Must(Result<void>(udp.Receive(&udp, &token)));
    size_t received = 0;
    const double seconds = SecondsOf([&] {
      for (size_t sent = 0; sent < count; ++sent) {
        ip.Deliver(datagram);
        if (!full_queue && event.Check()) {
          ++received;
          Must(Result<void>(BootServices().SignalEvent(token.Packet.RxData->RecycleSignal)));
          Must(Result<void>(udp.Receive(&udp, &token)));
        }
      }
    });
    // Every datagram was taken, or the measurement says nothing.
    if (!full_queue && received != count) __builtin_trap();
    Must(Result<void>(udp.Configure(&udp, nullptr)));
    return seconds;
  });
}

}  // namespace
}  // namespace lumvo::bench

int main() {
  using namespace lumvo::bench;
  Report("100,000 datagrams to a UDP child against 10,000",
         TimeReceiving(100'000, false) / TimeReceiving(10'000, false), kLinear);
  Report("datagrams to a UDP child whose queue is full against one that takes them",
         TimeReceiving(20'000, true) / TimeReceiving(20'000, false), kFullQueue);
}
