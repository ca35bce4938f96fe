// The IPv6 layer's tables at their limits must cost little more than empty ones: reassembly with the most datagrams
// waiting, and route lookups with every cache bucket full.
#include "bench/report.h"
#include "network/ipv6/reassembly.h"
#include "network/ipv6/receive_info.h"
#include "network/ipv6/route_table.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::bench {
namespace {

using network::ipv6::Ipv6FragmentInfo;
using network::ipv6::Ipv6ReassemblyTable;
using network::ipv6::Ipv6RouteTable;

constexpr uint32_t kFragmentSize = 1232;
constexpr EFI_IPv6_ADDRESS kPeer{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
constexpr uint8_t kUdp = 17;

std::optional<Packet> AddFragment(Ipv6ReassemblyTable& table, uint32_t identification, uint32_t index) {
  static const uint8_t front[40] = {0x60, 0, 0, 0, 0, 0, 44};
  Packet data = tests::Must(AllocatePacketBuffer(kFragmentSize));
  tests::Must(ReservePacketSpace(*data, kFragmentSize, PacketEnd::kTail));
  const Ipv6FragmentInfo info{.identification = identification,
                              .start = index * kFragmentSize,
                              .more = index != 2,
                              .next_header = kUdp,
                              .front = front,
                              .former_header_position = 6};
  Packet frame;
  if (index == 0) frame = tests::Must(AllocatePacketBuffer(1));
  return table.AddFragment(info, std::move(data), std::move(frame));
}

// Whole datagrams in three fragments each, behind as many incomplete ones as are waiting.
double ReassemblyTime(uint32_t waiting) {
  Ipv6ReassemblyTable table;
  for (uint32_t index = 0; index < waiting; ++index) AddFragment(table, 600000 + index, 1);
  return SecondsOf([&] {
    for (uint32_t identification = 0; identification < 20000; ++identification) {
      for (uint32_t index : {2u, 1u, 0u}) AddFragment(table, identification, index);
    }
  });
}

EFI_IPv6_ADDRESS Flow(uint32_t flow) {
  // The cache's bucket comes from the first four bytes.
  return {
      {0x20, 0x01, static_cast<uint8_t>(flow >> 8), static_cast<uint8_t>(flow), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
}

// Lookups of a flow already cached, with one flow or with every bucket of the cache full.
double LookupTime(bool full) {
  Ipv6RouteTable table;
  tests::Must(table.AddIp6Route({}, 0, &kPeer, 0, false));
  const EFI_IPv6_ADDRESS source = kPeer;
  uint32_t cached = 0;
  for (uint32_t flow = 0; full && cached < Ipv6RouteTable::kCacheBuckets * Ipv6RouteTable::kCacheBucketLimit; ++flow) {
    if (table.CacheCount(Ipv6RouteTable::CacheBucketOf(Flow(flow), source)) >= Ipv6RouteTable::kCacheBucketLimit) {
      continue;
    }
    Ignore(table.LookUpNextHop(Flow(flow), source));
    ++cached;
  }
  Ignore(table.LookUpNextHop(Flow(0), source));
  return SecondsOf([&] {
    for (uint32_t round = 0; round < 2000000; ++round) Ignore(table.LookUpNextHop(Flow(0), source));
  });
}

}  // namespace
}  // namespace lumvo::bench

int main() {
  using namespace lumvo::bench;
  const lumvo::tests::Machine machine;
  Report("reassembly with 63 datagrams waiting against none",
         MedianOf([] { return ReassemblyTime(Ipv6ReassemblyTable::kMaximumDatagrams - 1); }) /
             MedianOf([] { return ReassemblyTime(0); }),
         2);
  Report("lookups of a cached flow with every cache bucket full against an empty cache",
         MedianOf([] { return LookupTime(true); }) / MedianOf([] { return LookupTime(false); }), 2);
}
