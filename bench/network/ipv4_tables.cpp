// The IPv4 layer's tables at their limits must cost little more than empty ones: reassembly with the most datagrams
// waiting, and route lookups with every cache bucket full.
#include "base/memory/pages.h"
#include "bench/report.h"
#include "network/ipv4/reassembly.h"
#include "network/ipv4/route_table.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::bench {
namespace {

using network::ipv4::Ipv4ReassemblyTable;
using network::ipv4::Ipv4ReceiveInfo;
using network::ipv4::Ipv4RouteTable;

constexpr uint32_t kPieceSize = 1480;

std::optional<Packet> AddPiece(Ipv4ReassemblyTable& table, uint16_t identification, uint32_t index) {
  Packet piece = tests::Must(AllocatePacketBuffer(kPieceSize));
  tests::Must(ReservePacketSpace(*piece, kPieceSize, PacketEnd::kTail));
  Ipv4ReceiveInfo& info = Ipv4ReceiveInfo::Of(*piece);
  info.start = index * kPieceSize;
  info.length = kPieceSize;
  Ipv4Header header{.identification = identification,
                    .flags = static_cast<uint8_t>(index == 2 ? 0 : Ipv4Header::kMoreFragments),
                    .fragment_offset = static_cast<uint16_t>(info.start / Ipv4Header::kFragmentUnit),
                    .protocol = kIpProtocolUdp,
                    .source = 0xC0000201,
                    .destination = 0xC0000205};
  return table.AddFragment(header, std::move(piece));
}

// Whole datagrams in three pieces each, behind as many incomplete ones as are waiting.
double ReassemblyTime(uint32_t waiting) {
  Ipv4ReassemblyTable table;
  for (uint32_t index = 0; index < waiting; ++index) AddPiece(table, static_cast<uint16_t>(60000 + index), 0);
  return SecondsOf([&] {
    for (uint16_t identification = 0; identification < 20000; ++identification) {
      for (uint32_t index : {2u, 1u, 0u}) AddPiece(table, identification, index);
    }
  });
}

// Lookups of flows already cached, with one route or with every bucket of the cache full.
double LookupTime(bool full) {
  Ipv4RouteTable* table = tests::Must(Ipv4RouteTable::CreateIp4RouteTable());
  tests::Must(table->AddIp4Route(0, 0, 0xC0000201));
  const uint32_t flows = full ? Ipv4RouteTable::kCacheBuckets * Ipv4RouteTable::kCacheEntriesPerBucket : 1;
  for (uint32_t flow = 0; flow < flows; ++flow) Ignore(table->LookupIp4Route(0x0A000000 + flow, 0, 0, false));
  const double seconds = SecondsOf([&] {
    for (uint32_t round = 0; round < 2000000; ++round) Ignore(table->LookupIp4Route(0x0A000000, 0, 0, false));
  });
  Ipv4RouteTable::FreeIp4RouteTable(table);
  return seconds;
}

}  // namespace
}  // namespace lumvo::bench

int main() {
  using namespace lumvo::bench;
  const lumvo::tests::Machine machine;
  Report("reassembly with 63 datagrams waiting against none",
         MedianOf([] { return ReassemblyTime(Ipv4ReassemblyTable::kMaximumDatagrams - 1); }) /
             MedianOf([] { return ReassemblyTime(0); }),
         2);
  Report("lookups of a cached flow with every cache bucket full against an empty cache",
         MedianOf([] { return LookupTime(true); }) / MedianOf([] { return LookupTime(false); }), 2);
}
