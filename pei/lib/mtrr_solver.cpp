// Finds the fewest variable MTRRs for a map. Where one large register with smaller ones drawn on top may be cheaper
// than a register per block, the choice is a shortest path through the block boundaries.
#include "pei/lib/mtrr_solver.h"

#include <bit>
#include <optional>

#include "base/memory/sizes.h"

namespace lumvo::pei::inline lib {
namespace {

using enum CacheType;

class TypeSet {
 public:
  void Add(CacheType type) { bits_ |= 1U << static_cast<unsigned>(type); }
  int Count() const { return std::popcount(bits_); }
  // The one that loses where registers overlap.
  CacheType Weakest() const { return static_cast<CacheType>(std::bit_width(bits_) - 1); }

 private:
  unsigned bits_ = 0;
};

class Solution {
 public:
  explicit Solution(size_t allowed) : allowed_(std::min(allowed, kMostVariableMtrrs)) {}

  Result<void> AddVariableMtrr(const MemoryRange& range) {
    if (count_ == allowed_) return EFI_OUT_OF_RESOURCES;
    mtrrs_[count_++] = range;
    return {};
  }
  const VariableMtrrs& Mtrrs() const { return mtrrs_; }

 private:
  VariableMtrrs mtrrs_{};
  size_t count_ = 0;
  size_t allowed_;
};

uint64_t AlignmentOf(uint64_t address, const CacheMap& map) {
  return address == 0 ? map.End() / 2 : uint64_t{1} << std::countr_zero(address);
}

// The largest block that one register can describe at `address` without passing `end`.
uint64_t BlockAt(uint64_t address, uint64_t end, const CacheMap& map) {
  return std::min(AlignmentOf(address, map), std::bit_floor(end - address));
}

// The ranges from the one that holds `address` on.
std::span<const MemoryRange> RangesFrom(uint64_t address, const CacheMap& map) {
  auto ranges = map.Ranges();
  while (ranges.front().End() <= address) ranges = ranges.subspan(1);
  return ranges;
}

// How far from their start `ranges` hold only types whose overlap the processor defines.
uint64_t EndOfCompatibleRun(std::span<const MemoryRange> ranges) {
  const auto family = [](CacheType type) { return type == kWriteThrough ? kWriteBack : type; };
  CacheType run = kUncacheable;
  for (const MemoryRange& range : ranges) {
    if (run == kUncacheable) run = family(range.type);
    if (range.type != kUncacheable && family(range.type) != run) return range.base;
  }
  return ranges.back().End();
}

// An aligned span, cut into blocks of one type. The vertices are the blocks' starts and the span's end; an edge is one
// register of the weakest type between two vertices, with whatever must be drawn on top of it.
class SpanGraph {
 public:
  explicit SpanGraph(const CacheMap& map) : map_(map) {}

  Result<void> Solve(uint64_t start, uint64_t end, Solution& solution) {
    TRY(CutIntoBlocks(start, end));
    WeighSingleBlocks();
    WeighSubtractiveEdges(2);
    WeighSubtractiveEdges(3);
    return EmitPath(0, count_ - 1, Ground::kDefaultType, solution);
  }

 private:
  // What lies under the registers of a path. Only on the default type may a register of that type be left out.
  enum class Ground { kDefaultType, kOtherRegister };

  struct Vertex {
    uint64_t address;
    uint64_t alignment;
    uint64_t length;
    CacheType type;
    uint8_t weight;
    uint16_t previous;
  };

  static constexpr size_t kMostVertices = 112;
  static constexpr uint8_t kNoEdge = 0xFF;

  uint8_t& Mandatory(size_t from, size_t to) { return weights_[from][to]; }
  uint8_t& Optional(size_t from, size_t to) { return weights_[to][from]; }

  Result<void> CutIntoBlocks(uint64_t start, uint64_t end) {
    count_ = 0;
    for (uint64_t address = start; address < end; address += vertices_[count_++].length) {
      if (count_ + 1 == kMostVertices) return EFI_BUFFER_TOO_SMALL;
      const MemoryRange& range = RangesFrom(address, map_).front();
      const uint64_t length = BlockAt(address, std::min(range.End(), end), map_);
      vertices_[count_] = {address, AlignmentOf(address, map_), length, range.type, 0, 0};
    }
    vertices_[count_++].address = end;
    return {};
  }

  void SetEdge(size_t from, size_t to, CacheType type, unsigned on_top) {
    const bool optional = type == map_.DefaultType();
    Mandatory(from, to) = static_cast<uint8_t>(on_top + (optional ? 0 : 1));
    Optional(from, to) = optional ? 1 : 0;
  }

  void WeighSingleBlocks() {
    for (size_t from = 0; from + 1 < count_; ++from) {
      SetEdge(from, from + 1, vertices_[from].type, 0);
      for (size_t to = from + 2; to < count_; ++to) Mandatory(from, to) = kNoEdge;
    }
  }

  TypeSet CountRangeTypes(size_t from, size_t to) const {
    TypeSet types;
    for (size_t vertex = from; vertex < to; ++vertex) types.Add(vertices_[vertex].type);
    return types;
  }

  // Edges over three types are made of edges over two, so those are weighed first.
  void WeighSubtractiveEdges(int type_count) {
    for (size_t from = 0; from < count_; ++from) {
      for (size_t to = from + 2; to < count_; ++to) {
        const uint64_t distance = vertices_[to].address - vertices_[from].address;
        if (distance > vertices_[from].alignment) break;
        if (!std::has_single_bit(distance)) continue;
        const TypeSet types = CountRangeTypes(from, to);
        if (types.Count() == type_count) SetEdge(from, to, types.Weakest(), SubtractivePathCost(from, to, types));
      }
    }
  }

  // Moves `first` to the next block before `to` that is stronger than `weakest`, and returns the end of that run.
  size_t NextStrongerRun(size_t& first, size_t to, CacheType weakest) const {
    while (first < to && vertices_[first].type == weakest) ++first;
    size_t last = first;
    while (last < to && vertices_[last].type != weakest) ++last;
    return last;
  }

  unsigned SubtractivePathCost(size_t from, size_t to, TypeSet types) {
    unsigned cost = 0;
    for (size_t first = from, last = 0; (last = NextStrongerRun(first, to, types.Weakest())) != first; first = last) {
      cost += FindCheapestPath(first, last, Ground::kOtherRegister);
    }
    return cost;
  }

  // Edges only lead forward, so one sweep finds the path. It is left in the `previous` of the vertices after `from`.
  unsigned FindCheapestPath(size_t from, size_t to, Ground ground) {
    for (size_t target = from + 1; target <= to; ++target) {
      Vertex& vertex = vertices_[target];
      vertex.weight = kNoEdge;
      for (size_t source = from; source < target; ++source) {
        if (Mandatory(source, target) == kNoEdge) continue;
        unsigned weight = Mandatory(source, target) + (source == from ? 0U : vertices_[source].weight);
        if (ground == Ground::kOtherRegister) weight += Optional(source, target);
        if (weight > vertex.weight) continue;
        vertex.weight = static_cast<uint8_t>(weight);
        vertex.previous = static_cast<uint16_t>(source);
      }
    }
    return vertices_[to].weight;
  }

  // Goes from the end, because emitting an edge overwrites the links inside it.
  Result<void> EmitPath(size_t from, size_t to, Ground ground, Solution& solution) {
    FindCheapestPath(from, to, ground);
    while (to != from) {
      const size_t previous = vertices_[to].previous;
      TRY(EmitEdge(previous, to, ground, solution));
      to = previous;
    }
    return {};
  }

  Result<void> EmitEdge(size_t from, size_t to, Ground ground, Solution& solution) {
    const CacheType weakest = CountRangeTypes(from, to).Weakest();
    if (ground == Ground::kOtherRegister || weakest != map_.DefaultType()) {
      const uint64_t base = vertices_[from].address;
      TRY(solution.AddVariableMtrr({base, vertices_[to].address - base, weakest}));
    }
    for (size_t first = from, last = 0; (last = NextStrongerRun(first, to, weakest)) != first; first = last) {
      TRY(EmitPath(first, last, Ground::kOtherRegister, solution));
    }
    return {};
  }

  const CacheMap& map_;
  size_t count_ = 0;
  Vertex vertices_[kMostVertices];
  uint8_t weights_[kMostVertices][kMostVertices];
};
static_assert(sizeof(SpanGraph) <= 0x4000, "the search runs on the 32 KiB stack of temporary RAM");

constexpr MemoryRange kFixedArea{0, kMiB, kWriteBack};
constexpr uint64_t kGranule = 4 * kKiB;  // The low bits of a register's base and mask are not an address.

// RAM shrinks to whole granules and MMIO grows to them, so that neither takes what it must not.
MemoryRange ToGranules(const MemoryRange& demand) {
  const bool ram = demand.type == kWriteBack;
  const uint64_t base = ram ? AlignUp(demand.base, kGranule) : AlignDown(demand.base, kGranule);
  const uint64_t end = ram ? AlignDown(demand.End(), kGranule) : AlignUp(demand.End(), kGranule);
  return {base, end > base ? end - base : 0, demand.type};
}

// Where the demands leave it free, the default type holds; below 1 MiB write-back, which lets a register for low RAM
// start at 0.
Result<CacheMap> MapDemands(std::span<const MemoryRange> demands, unsigned address_bits, CacheType default_type) {
  CacheMap map(address_bits, default_type);
  for (const CacheType type : {kWriteBack, kUncacheable}) {
    for (const MemoryRange& demand : demands) {
      const MemoryRange granules = ToGranules(demand);
      if (granules.type == type && granules.length != 0) TRY(map.OverlayRangeType(granules));
    }
  }
  TRY(map.OverlayRangeType(kFixedArea));
  return map;
}

// The blocks of a range grow with their alignment and shrink towards its end, so the smallest is at one of its ends,
// and taking it never splits a range. Of equal ones the highest goes, since every boot uses low memory.
MemoryRange SmallestWriteBackBlock(const CacheMap& map) {
  MemoryRange smallest{0, UINT64_MAX, kUncacheable};
  for (const MemoryRange& range : map.Ranges()) {
    if (range.type != kWriteBack) continue;
    for (uint64_t address = range.base, length = 0; address < range.End(); address += length) {
      length = BlockAt(address, range.End(), map);
      if (length <= smallest.length) smallest = {address, length, kUncacheable};
    }
  }
  return smallest;
}

uint64_t OutsideFixedArea(const MemoryRange& range) {
  return range.End() <= kFixedArea.End() ? 0 : range.End() - std::max(range.base, kFixedArea.End());
}

// Uncached RAM is slow but safe; write-back MMIO is neither. So the default is uncachable, and RAM loses blocks.
Result<CachePlan> GiveUpSmallestBlocks(CacheMap map, size_t allowed) {
  CachePlan plan{kUncacheable, {}, 0};
  while (true) {
    if (const Result<VariableMtrrs> mtrrs = SolveVariableMtrrs(map, allowed)) {
      plan.mtrrs = *mtrrs;
      return plan;
    }
    const MemoryRange block = SmallestWriteBackBlock(map);
    if (block.length == UINT64_MAX) return EFI_OUT_OF_RESOURCES;
    TRY(map.OverlayRangeType(block));
    plan.uncached_ram += OutsideFixedArea(block);
  }
}

// The shape of most machines: all RAM is one naturally aligned block from 0, and something is uncachable. One
// register is the fewest that any plan can have then, the uncachable default keeps that tie, and that block is the
// only register that describes the map alone; so it is what the search would find, without the search's code.
std::optional<CachePlan> PlanForOneBlockOfRam(std::span<const MemoryRange> demands, unsigned address_bits,
                                              size_t preferred) {
  if (preferred == 0) return std::nullopt;
  const Result<CacheMap> uncached = MapDemands(demands, address_bits, kUncacheable);
  if (!uncached || uncached->Ranges().size() != 2) return std::nullopt;
  const MemoryRange ram = uncached->Ranges().front();
  if (ram.type != kWriteBack || ram.length != BlockAt(0, ram.length, *uncached)) return std::nullopt;
  const Result<CacheMap> written_back = MapDemands(demands, address_bits, kWriteBack);
  if (!written_back || written_back->Ranges().size() == 1) return std::nullopt;
  CachePlan plan{kUncacheable, {}, 0};
  plan.mtrrs[0] = ram;
  return plan;
}

}  // namespace

Result<bool> CacheMap::OverlayRangeType(const MemoryRange& range) {
  decltype(ranges_) merged;
  size_t count = 0;
  const auto append = [&](uint64_t base, uint64_t end, CacheType type) -> Result<void> {
    if (base >= end) return {};
    if (count == 0 || merged[count - 1].type != type) {
      if (count == merged.size()) return EFI_OUT_OF_RESOURCES;
      merged[count++] = {base, 0, type};
    }
    merged[count - 1].length += end - base;
    return {};
  };
  for (const MemoryRange& old : Ranges()) TRY(append(old.base, std::min(old.End(), range.base), old.type));
  TRY(append(range.base, std::min(range.End(), End()), range.type));
  for (const MemoryRange& old : Ranges()) TRY(append(std::max(old.base, range.End()), old.End(), old.type));

  const auto result = std::span(merged).first(count);
  if (std::ranges::equal(result, Ranges())) return false;
  std::ranges::copy(result, ranges_.begin());
  count_ = count;
  return true;
}

Result<void> CacheMap::OverlayVariableMtrrs(const VariableMtrrs& mtrrs) {
  for (const CacheType type : {kWriteBack, kWriteProtected, kWriteThrough, kWriteCombining, kUncacheable}) {
    for (const MemoryRange& mtrr : mtrrs) {
      if (mtrr.length != 0 && mtrr.type == type) TRY(OverlayRangeType(mtrr));
    }
  }
  return {};
}

Result<VariableMtrrs> SolveVariableMtrrs(const CacheMap& map, size_t allowed) {
  Solution solution(allowed);
  SpanGraph graph(map);
  for (uint64_t start = 0; start < map.End();) {
    const uint64_t end = start + BlockAt(start, EndOfCompatibleRun(RangesFrom(start, map)), map);
    TRY(graph.Solve(start, end, solution));
    start = end;
  }
  return solution.Mtrrs();
}

size_t CountUsedMtrrs(const VariableMtrrs& mtrrs) {
  return static_cast<size_t>(std::ranges::count_if(mtrrs, [](const MemoryRange& mtrr) { return mtrr.length != 0; }));
}

// An uncachable default is tried first and kept on a tie: what the platform does not know of then stays uncached.
Result<CachePlan> PlanCacheTypes(std::span<const MemoryRange> demands, unsigned address_bits, size_t preferred,
                                 size_t most) {
  if (const auto plan = PlanForOneBlockOfRam(demands, address_bits, preferred)) return *plan;
  return SearchCachePlan(demands, address_bits, preferred, most);
}

Result<CachePlan> SearchCachePlan(std::span<const MemoryRange> demands, unsigned address_bits, size_t preferred,
                                  size_t most) {
  for (const size_t allowed : {preferred, most}) {
    std::optional<CachePlan> best;
    for (const CacheType default_type : {kUncacheable, kWriteBack}) {
      const Result<VariableMtrrs> mtrrs =
          SolveVariableMtrrs(TRY(MapDemands(demands, address_bits, default_type)), allowed);
      if (mtrrs && (!best || CountUsedMtrrs(*mtrrs) < CountUsedMtrrs(best->mtrrs))) best = {default_type, *mtrrs, 0};
    }
    if (best) return *best;
  }
  return GiveUpSmallestBlocks(TRY(MapDemands(demands, address_bits, kUncacheable)), most);
}

}  // namespace lumvo::pei::inline lib
