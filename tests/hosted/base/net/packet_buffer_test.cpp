// Packet buffers: every walk at every boundary of their views, reservation, wrapping, sharing and release, and what
// happens when memory runs out.
#include "base/net/packet_buffer.h"

#include <functional>
#include <numeric>
#include <random>

#include "base/memory/pool.h"
#include "base/net/checksum.h"
#include "tests/support/check.h"
#include "tests/support/platform/heap_pool.h"

namespace lumvo::tests {
namespace {

// Numbered bytes, borrowed by packets split into views of the given sizes (empty ones included).
struct SplitBytes {
  explicit SplitBytes(std::vector<uint32_t> sizes) : sizes(std::move(sizes)) {
    bytes.resize(std::accumulate(this->sizes.begin(), this->sizes.end(), size_t{0}));
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  }

  std::vector<PacketFragment> Fragments() {
    std::vector<PacketFragment> fragments;
    size_t offset = 0;
    for (const uint32_t size : sizes) {
      fragments.push_back({size, bytes.data() + offset});
      offset += size;
    }
    return fragments;
  }

  Packet Wrap() { return Must(WrapFragmentsWithHeader(Fragments(), 0, 0, CountRelease, &releases)); }

  static void CountRelease(void* releases) { ++*static_cast<int*>(releases); }

  std::vector<uint32_t> sizes;
  std::vector<uint8_t> bytes;
  int releases = 0;
};

std::vector<uint8_t> ContentOf(const PacketBuffer& packet) {
  std::vector<uint8_t> content(packet.total_size);
  EXPECT_EQ(CopyPacketBytes(packet, 0, content), packet.total_size);
  return content;
}

std::vector<uint32_t> ViewSizes(const PacketBuffer& packet) {
  std::vector<uint32_t> sizes;
  for (const PacketBlockView& view : packet.Views()) sizes.push_back(view.size);
  return sizes;
}

// Layouts with empty views at the ends and between, single bytes, and one view.
const std::vector<std::vector<uint32_t>> kLayouts = {{7}, {3, 0, 5, 4}, {0, 1, 1, 0, 2, 0}, {1, 6, 0}};

TEST(PacketBuffer, TrimsFromEitherEndAtEveryLength) {
  for (const auto& layout : kLayouts) {
    SplitBytes split(layout);
    const auto total = static_cast<uint32_t>(split.bytes.size());
    for (uint32_t length = 0; length <= total + 1; ++length) {
      for (const PacketEnd end : {PacketEnd::kHead, PacketEnd::kTail}) {
        SCOPED_TRACE(testing::Message() << "layout " << testing::PrintToString(layout) << " length " << length);
        Packet packet = split.Wrap();
        EXPECT_EQ(TrimPacketBuffer(*packet, length, end), std::min(length, total));
        const size_t kept = total - std::min(length, total);
        const auto first = end == PacketEnd::kHead ? split.bytes.end() - kept : split.bytes.begin();
        EXPECT_EQ(ContentOf(*packet), std::vector(first, first + kept));
        EXPECT_EQ(packet->view_count, layout.size());
        uint32_t sum = 0;
        for (const uint32_t size : ViewSizes(*packet)) sum += size;
        EXPECT_EQ(sum, packet->total_size);
      }
    }
  }
}

TEST(PacketBuffer, CopiesLocatesAndPeeksAtEveryOffset) {
  for (const auto& layout : kLayouts) {
    SplitBytes split(layout);
    const Packet packet = split.Wrap();
    const auto total = static_cast<uint32_t>(split.bytes.size());
    for (uint32_t offset = 0; offset <= total; ++offset) {
      const auto located = LocatePacketByte(*packet, offset);
      ASSERT_EQ(located.has_value(), offset < total);
      if (located) {
        EXPECT_EQ(*located->byte, split.bytes[offset]);
        EXPECT_NE(packet->Views()[located->view_index].size, 0U);
      }
      for (uint32_t length = 0; length <= total - offset + 1; ++length) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(layout) << " at " << offset << " for " << length);
        const size_t fits = std::min<size_t>(length, total - offset);
        const std::vector expected(split.bytes.begin() + offset, split.bytes.begin() + offset + fits);
        std::vector<uint8_t> copy(length, 0xEE);
        EXPECT_EQ(CopyPacketBytes(*packet, offset, copy), offset < total ? fits : 0);
        EXPECT_EQ(std::vector(copy.begin(), copy.begin() + fits), expected);

        std::vector<uint8_t> scratch(length);
        const auto peeked = PeekPacketBytes(*packet, offset, length, scratch);
        if (fits < length) {
          EXPECT_STATUS(peeked, EFI_INVALID_PARAMETER);
        } else {
          EXPECT_EQ(ToVector(Must(peeked)), expected);
        }
      }
    }
    std::vector<uint8_t> small(2);
    EXPECT_STATUS(PeekPacketBytes(*packet, 0, total, small),
                  total <= 2 || layout.size() == 1 ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL);
  }
}

TEST(PacketBuffer, ReaderCrossesViewsAndStopsAtTheEnd) {
  SplitBytes split({1, 0, 2, 3});
  const Packet packet = split.Wrap();
  PacketReader reader(*packet, EFI_PROTOCOL_ERROR);
  EXPECT_EQ(Must(reader.ReadBigEndian<uint16_t>()), 0x0102);
  uint8_t scratch[3];
  EXPECT_EQ(ToVector(Must(reader.Take(3, scratch))), (std::vector<uint8_t>{3, 4, 5}));
  EXPECT_STATUS(reader.Read<uint16_t>(), EFI_PROTOCOL_ERROR);
  EXPECT_STATUS(reader.Skip(UINT64_MAX), EFI_PROTOCOL_ERROR);
  EXPECT_EQ(reader.Remaining(), 1U);
  EXPECT_EQ(Must(reader.Read<uint8_t>()), 6);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(PacketBuffer, ReservesAtEitherEndOrNowhere) {
  Packet packet = Must(AllocatePacketBuffer(16));
  EXPECT_EQ(packet->total_size, 0U);
  EXPECT_STATUS(ReservePacketSpace(*packet, 1, PacketEnd::kHead), EFI_BUFFER_TOO_SMALL);

  // Room for headers is made by reserving the tail and trimming it from the head.
  PacketBlockView& view = packet->Views()[0];
  view.head = view.tail = view.block_start + 8;
  MemoryFill(Must(ReservePacketSpace(*packet, 4, PacketEnd::kTail)), 'd');
  MemoryFill(Must(ReservePacketSpace(*packet, 8, PacketEnd::kHead)), 'h');
  EXPECT_STATUS(ReservePacketSpace(*packet, 5, PacketEnd::kTail), EFI_BUFFER_TOO_SMALL);
  EXPECT_STATUS(ReservePacketSpace(*packet, UINT32_MAX, PacketEnd::kTail), EFI_BUFFER_TOO_SMALL);
  MemoryFill(Must(ReservePacketSpace(*packet, 4, PacketEnd::kTail)), 't');
  EXPECT_EQ(ContentOf(*packet), ToVector(BytesOf(std::string_view("hhhhhhhhddddtttt"))));
  EXPECT_EQ(packet->total_size, 16U);
}

TEST(PacketBuffer, ReservesInTheNeighbouringViewWhenTheEndOneIsFull) {
  uint8_t first[4] = {1, 2, 3, 4};
  uint8_t spare[6];
  Packet packet = Must(AllocatePacketShell(2, 0));
  packet->Views()[0] = {first, first + 4, first, first + 4, 4};
  packet->Views()[1] = {spare, spare + 6, spare, spare, 0};
  packet->total_size = 4;

  EXPECT_STATUS(ReservePacketSpace(*packet, 7, PacketEnd::kTail), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(packet->total_size, 4U);
  const MutableBytes tail = Must(ReservePacketSpace(*packet, 6, PacketEnd::kTail));
  EXPECT_EQ(tail.data(), spare);
  EXPECT_EQ(ViewSizes(*packet), (std::vector<uint32_t>{4, 6}));

  // At the head, the view before the first full one is used, and view 0 has none before it.
  EXPECT_STATUS(ReservePacketSpace(*packet, 1, PacketEnd::kHead), EFI_BUFFER_TOO_SMALL);
  TrimPacketBuffer(*packet, 4, PacketEnd::kHead);
  EXPECT_EQ(Must(ReservePacketSpace(*packet, 3, PacketEnd::kHead)).data(), first + 1);
  EXPECT_EQ(packet->total_size, 9U);
}

TEST(PacketBuffer, ListsOnlyTheViewsThatHoldBytes) {
  SplitBytes split({0, 2, 0, 3, 0});
  const Packet packet = split.Wrap();
  EXPECT_EQ(CountPacketFragments(*packet), 2U);
  PacketFragment table[2];
  const auto listed = Must(ListPacketFragments(*packet, table));
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_EQ(listed[1].FragmentLength, 3U);
  EXPECT_EQ(listed[1].FragmentBuffer, split.bytes.data() + 2);
  EXPECT_STATUS(ListPacketFragments(*packet, std::span(table).first(1)), EFI_BUFFER_TOO_SMALL);
}

TEST(PacketBuffer, PadsToWordsWithoutCopying) {
  const uint8_t five[] = {1, 2, 3, 4, 5};
  const Packet padded = Must(WrapDataWithPadding(five));
  EXPECT_EQ(ContentOf(*padded), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(CountPacketFragments(*padded), 2U);
  EXPECT_EQ(padded->Views()[0].head, five);

  const uint8_t eight[8] = {};
  const Packet whole = Must(WrapDataWithPadding(eight));
  EXPECT_EQ(whole->total_size, 8U);
  EXPECT_EQ(CountPacketFragments(*whole), 1U);
}

TEST(PacketBuffer, GathersAHeaderAcrossFragmentsBehindHeadSpace) {
  struct Case {
    std::vector<uint32_t> sizes;
    uint32_t head_length;
    std::vector<uint32_t> view_sizes;
  };
  const Case cases[] = {
      {{2, 3, 4}, 4, {4, 1, 4}},  // The second fragment is cut; its rest stays borrowed.
      {{2, 3, 4}, 5, {5, 4}},     // Whole fragments are gathered and leave no view.
      {{2, 3}, 9, {5}},           // A header longer than the data takes what there is.
      {{6, 3}, 4, {0, 6, 3}},     // The first fragment is long enough: nothing is gathered.
      {{3}, 8, {0, 3}},           // So is a single one.
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.sizes) + " " + std::to_string(test.head_length));
    SplitBytes split(test.sizes);
    {
      Packet packet = Must(
          WrapFragmentsWithHeader(split.Fragments(), 8, test.head_length, SplitBytes::CountRelease, &split.releases));
      EXPECT_EQ(ViewSizes(*packet), test.view_sizes);
      EXPECT_EQ(ContentOf(*packet), split.bytes);
      EXPECT_EQ(packet->vector->length, split.bytes.size() + 8);
      EXPECT_EQ(packet->Views()[0].HeadRoom(), 8U);
      MemoryFill(Must(ReservePacketSpace(*packet, 8, PacketEnd::kHead)), 0xAA);
      EXPECT_EQ(split.releases, 0);
    }
    EXPECT_EQ(split.releases, 1);
  }
}

TEST(PacketBuffer, RefusesLengthsThatWrap) {
  uint8_t byte = 0;
  const PacketFragment giants[] = {{UINT32_MAX, &byte}, {2, &byte}};
  EXPECT_STATUS(WrapFragmentsWithHeader(giants, 0, 0, SkipFragmentRelease, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(WrapFragmentsWithHeader(std::span(giants).first(1), 1, 0, SkipFragmentRelease, nullptr),
                EFI_INVALID_PARAMETER);

  SplitBytes split({3, 4});
  Packet packet = split.Wrap();
  EXPECT_STATUS(SlicePacketBuffer(*packet, UINT32_MAX - 1, 4, 0), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(SlicePacketBuffer(*packet, 7, 1, 0), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(SlicePacketBuffer(*packet, 0, 0, 0), EFI_INVALID_PARAMETER);
  uint8_t copy[4];
  EXPECT_EQ(CopyPacketBytes(*packet, UINT32_MAX, copy), 0U);
  uint8_t scratch[8];
  EXPECT_STATUS(PeekPacketBytes(*packet, UINT32_MAX, 2, scratch), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(DuplicatePacketBuffer(*packet, UINT32_MAX), EFI_INVALID_PARAMETER);
}

TEST(PacketBuffer, SlicesShareBlocksAndLetGoInAnyOrder) {
  for (const uint32_t head_space : {0U, 20U}) {
    for (const bool original_first : {false, true}) {
      const size_t pool_before = PoolBuffersInUse();
      SplitBytes split({4, 4, 4});
      {
        Packet packet = split.Wrap();
        packet->ProtocolData<uint64_t>() = 0x1234;
        Packet slice = Must(SlicePacketBuffer(*packet, 2, 8, head_space));
        EXPECT_EQ(ContentOf(*slice), std::vector(split.bytes.begin() + 2, split.bytes.begin() + 10));
        EXPECT_EQ(slice->ProtocolData<uint64_t>(), 0x1234U);
        const std::vector<uint32_t> spanned = {2, 4, 2};
        const std::vector<uint32_t> behind_head = {0, 2, 4, 2};
        EXPECT_EQ(ViewSizes(*slice), head_space == 0 ? spanned : behind_head);

        // A header goes into the slice's own head block, and the other packet's bytes around the range stay out of
        // reach.
        if (head_space != 0) EXPECT_OK(ReservePacketSpace(*slice, head_space, PacketEnd::kHead));
        EXPECT_STATUS(ReservePacketSpace(*slice, 1, PacketEnd::kHead), EFI_BUFFER_TOO_SMALL);
        EXPECT_STATUS(ReservePacketSpace(*slice, 1, PacketEnd::kTail), EFI_BUFFER_TOO_SMALL);

        Packet slice_of_slice = Must(SlicePacketBuffer(*slice, head_space + 1, 2, 4));
        EXPECT_EQ(ContentOf(*slice_of_slice), std::vector(split.bytes.begin() + 3, split.bytes.begin() + 5));
        if (original_first) packet.Reset();
        slice.Reset();
        EXPECT_EQ(split.releases, 0);
        packet.Reset();
      }
      EXPECT_EQ(split.releases, 1);
      EXPECT_EQ(PoolBuffersInUse(), pool_before);
    }
  }
}

TEST(PacketBuffer, DuplicatesIntoOneBlockBehindHeadSpace) {
  SplitBytes split({0, 3, 2});
  const Packet packet = split.Wrap();
  packet->ProtocolData<uint32_t>() = 7;
  Packet copy = Must(DuplicatePacketBuffer(*packet, 14));
  EXPECT_EQ(ContentOf(*copy), split.bytes);
  EXPECT_EQ(copy->view_count, 1U);
  EXPECT_EQ(copy->ProtocolData<uint32_t>(), 7U);
  EXPECT_OK(ReservePacketSpace(*copy, 14, PacketEnd::kHead));
}

TEST(PacketBuffer, AWrappedListLivesAsLongAsItsLastSharer) {
  const size_t pool_before = PoolBuffersInUse();
  SplitBytes first({2, 0, 1});
  SplitBytes second({3});
  auto list = Must(MakeBox<PacketList>());
  list->Append(first.Wrap());
  list->Append(Must(AllocatePacketBuffer(8)));  // Empty, so it adds no view.
  list->Append(second.Wrap());
  Packet whole = Must(WrapPacketList(*list, ReleasePacketListAndHead, list.Get()));
  Ignore(list.Release());
  EXPECT_EQ(ViewSizes(*whole), (std::vector<uint32_t>{2, 1, 3}));
  std::vector<uint8_t> expected = first.bytes;
  expected.insert(expected.end(), second.bytes.begin(), second.bytes.end());
  EXPECT_EQ(ContentOf(*whole), expected);

  Packet shared = whole.Share();
  Packet slice = Must(SlicePacketBuffer(*whole, 1, 4, 0));
  whole.Reset();
  shared.Reset();
  EXPECT_EQ(first.releases + second.releases, 0);
  slice.Reset();
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(second.releases, 1);
  EXPECT_EQ(PoolBuffersInUse(), pool_before);
}

TEST(PacketBuffer, EveryFailedAllocationLeavesNothingBehind) {
  const auto attempts = std::to_array<std::function<EFI_STATUS(PacketBuffer&)>>({
      [](PacketBuffer&) { return AllocatePacketBuffer(64).Status(); },
      [](PacketBuffer& packet) { return DuplicatePacketBuffer(packet, 8).Status(); },
      [](PacketBuffer& packet) { return SlicePacketBuffer(packet, 1, 5, 0).Status(); },
      [](PacketBuffer& packet) { return SlicePacketBuffer(packet, 1, 5, 8).Status(); },
      [](PacketBuffer& packet) {
        PacketFragment fragments[3];
        const auto listed = Must(ListPacketFragments(packet, fragments));
        return WrapFragmentsWithHeader(listed, 4, 6, SkipFragmentRelease, nullptr).Status();
      },
      [](PacketBuffer& packet) {
        PacketList list;
        list.Append(Must(SlicePacketBuffer(packet, 0, 3, 0)));
        list.Append(Must(SlicePacketBuffer(packet, 3, 3, 0)));
        return WrapPacketList(list, SkipFragmentRelease, nullptr).Status();
      },
  });
  for (size_t index = 0; index < attempts.size(); ++index) {
    for (size_t nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << "attempt " << index << ", allocation " << nth);
      SplitBytes split({2, 2, 3});
      Packet packet = split.Wrap();
      const size_t pool_before = PoolBuffersInUse();
      bool failed = false;
      EFI_STATUS status;
      {
        const FailingAllocation failure(nth + (index == 5 ? 2 : 0));
        status = attempts[index](*packet);
        failed = failure.Happened();
      }
      EXPECT_EQ(PoolBuffersInUse(), pool_before);
      EXPECT_EQ(split.releases, 0);
      if (!failed) {
        EXPECT_OK(status);
        break;
      }
      EXPECT_STATUS(status, EFI_OUT_OF_RESOURCES);
    }
  }
}

TEST(PacketQueue, CountsAndCopiesAcrossItsPackets) {
  SplitBytes first({0});
  SplitBytes second({2, 3});
  SplitBytes third({4});
  PacketQueue queue;
  queue.Append(first.Wrap());
  queue.Append(second.Wrap());
  queue.Append(third.Wrap());
  EXPECT_EQ(queue.ByteCount(), 9U);
  EXPECT_EQ(queue.BufferCount(), 3U);

  std::vector<uint8_t> copy(7);
  EXPECT_EQ(CopyPacketQueueBytes(queue, copy), 7U);
  EXPECT_EQ(copy, (std::vector<uint8_t>{1, 2, 3, 4, 5, 1, 2}));
  std::vector<uint8_t> all(12);
  EXPECT_EQ(CopyPacketQueueBytes(queue, all), 9U);

  EXPECT_EQ(queue.PopFront()->total_size, 0U);
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(queue.ByteCount(), 9U);
  queue.Flush();
  EXPECT_EQ(queue.ByteCount() + queue.BufferCount(), 0U);
  EXPECT_EQ(second.releases + third.releases, 2);
  EXPECT_FALSE(queue.PopFront());
}

}  // namespace
}  // namespace lumvo::tests

namespace lumvo::tests {
namespace {

// Random trims, reservations, slices and copies of packets split at random, against the bytes that they should hold.
TEST(PacketBuffer, FollowsAModelOfItsBytes) {
  std::mt19937 random(5);
  const size_t pool_before = PoolBuffersInUse();
  for (int round = 0; round < 300; ++round) {
    std::vector<uint32_t> layout(1 + random() % 5);
    for (uint32_t& size : layout) size = random() % 6;
    SplitBytes split(layout);
    Packet packet = Must(WrapFragmentsWithHeader(split.Fragments(), random() % 2 * 4, random() % 4,
                                                 SplitBytes::CountRelease, &split.releases));
    std::vector<uint8_t> model = split.bytes;
    for (int step = 0; step < 12; ++step) {
      const auto length = static_cast<uint32_t>(random() % 6);
      const auto offset = static_cast<uint32_t>(random() % (model.size() + 2));
      switch (random() % 4) {
        case 0:
          TrimPacketBuffer(*packet, length, PacketEnd::kHead);
          model.erase(model.begin(), model.begin() + std::min<size_t>(length, model.size()));
          break;
        case 1:
          TrimPacketBuffer(*packet, length, PacketEnd::kTail);
          model.resize(model.size() - std::min<size_t>(length, model.size()));
          break;
        case 2:
          if (const auto room = ReservePacketSpace(*packet, length, PacketEnd::kHead)) {
            MemoryFill(*room, 0xC0);
            model.insert(model.begin(), length, 0xC0);
          }
          break;
        default:
          if (const auto slice = SlicePacketBuffer(*packet, offset, length, random() % 2 * 8)) {
            ASSERT_LE(offset + length, model.size());
            ASSERT_EQ(ContentOf(**slice), std::vector(model.begin() + offset, model.begin() + offset + length));
            // Go on with a packet of the same bytes that shares none of its blocks' room, or none of its blocks.
            packet = Must(random() % 2 == 0 ? SlicePacketBuffer(*packet, 0, packet->total_size, 4)
                                            : DuplicatePacketBuffer(*packet, 4));
          } else {
            ASSERT_TRUE(length == 0 || offset + length > model.size());
          }
          break;
      }
      ASSERT_EQ(packet->total_size, model.size());
      ASSERT_EQ(ContentOf(*packet), model);
      ASSERT_EQ(ChecksumPacketBuffer(*packet), ChecksumBlock(model));
    }
    packet.Reset();
    ASSERT_EQ(split.releases, 1);
  }
  EXPECT_EQ(PoolBuffersInUse(), pool_before);
}

}  // namespace
}  // namespace lumvo::tests
