// The string instructions, the reader and writer, and the containers.
#include <numeric>
#include <random>

#include "base/containers/list.h"
#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"
#include "base/memory/crc32.h"
#include "base/memory/pool_heap.h"
#include "base/memory/sizes.h"
#include "tests/support/check.h"
#include "tests/support/platform/heap_pool.h"

namespace lumvo::tests {
namespace {

TEST(StringInstructions, AgreeWithTheCLibraryAtEveryOverlap) {
  for (size_t from = 0; from < 12; ++from) {
    for (size_t length = 0; length < 20; ++length) {
      std::vector<uint8_t> ours(32);
      std::iota(ours.begin(), ours.end(), 1);
      std::vector<uint8_t> theirs = ours;
      MemoryCopyCore(&ours[6], &ours[from], length);
      std::memmove(&theirs[6], &theirs[from], length);
      ASSERT_EQ(ours, theirs);
      MemoryFillCore(&ours[from], 0xA5, length);
      std::memset(&theirs[from], 0xA5, length);
      ASSERT_EQ(ours, theirs);
    }
  }
  uint8_t bytes[] = {1, 1, 1, 1, 1};
  MemoryFill16(bytes, 0x0302);
  EXPECT_EQ(MemoryCompare(bytes, std::vector<uint8_t>{2, 3, 2, 3, 1}), 0);
  EXPECT_EQ(MemoryCompare(bytes, std::vector<uint8_t>{2, 3, 2, 3, 0xFF}), -254);
}

TEST(Bytes, ReaderAndWriterStayInside) {
  uint8_t bytes[9];
  ByteWriter writer(bytes);
  EXPECT_OK(writer.Write(uint8_t{7}).Write(u"a").WriteBigEndian(uint16_t{0x0102}).Write(u'b').Finish());
  EXPECT_STATUS(writer.Write('x').Finish(), EFI_BUFFER_TOO_SMALL);

  ByteReader reader(bytes, EFI_LOAD_ERROR);
  EXPECT_EQ(Must(reader.Read<uint8_t>()), 7);
  EXPECT_TRUE(Must(String::FromBytes(Must(reader.ReadTerminatedText()))) == u"a");
  EXPECT_EQ(Must(reader.ReadBigEndian<uint16_t>()), 0x0102);
  EXPECT_STATUS(reader.ReadTerminatedText(), EFI_LOAD_ERROR);
  EXPECT_STATUS(reader.Read<uint32_t>(), EFI_LOAD_ERROR);
  EXPECT_STATUS(reader.Skip(UINT64_MAX), EFI_LOAD_ERROR);
  EXPECT_EQ(reader.Remaining(), 2U);
  EXPECT_STATUS(Slice(Bytes(bytes), 2, UINT64_MAX), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Crc32(BytesOf(AsciiText("6789")), Crc32(BytesOf(AsciiText("12345")))), 0xCBF43926);
}

TEST(Pool, AFailedReallocationKeepsTheOldBuffer) {
  void* old = PoolAllocCopy(BytesOf("ab"));
  {
    const FailingAllocation failure(1);
    EXPECT_EQ(PoolRealloc(3, 5, old), nullptr);
  }
  const Buffer larger = Buffer::Adopt(static_cast<uint8_t*>(PoolRealloc(2, 5, old)), 5);
  EXPECT_EQ(ToVector(larger), (std::vector<uint8_t>{'a', 'b', 0, 0, 0}));
}

// The same requests over and over, as a runtime image serves them: blocks never overlap or move, and each round fits
// the room of the first, which a heap that fragmented would not.
TEST(PoolHeap, ServesRepeatedRequestsInTheRoomOfTheFirstRound) {
  // Twenty rounds of these without reuse would need ten times the area.
  alignas(PoolHeap::kAlignment) static uint8_t area[512 * kKiB];
  PoolHeap heap;
  heap.Attach(area);
  std::mt19937 random(7);
  std::vector<std::pair<size_t, bool>> requests;  // A size to allocate, or the index of a block to free.
  for (size_t step = 0; step < 400; ++step) requests.emplace_back(random() % 1000 + 1, random() % 3 == 0);

  for (int round = 0; round < 20; ++round) {
    std::vector<std::pair<uint8_t*, size_t>> live;
    for (const auto& [size, frees] : requests) {
      if (frees && !live.empty()) {
        const auto [block, filled] = live[size % live.size()];
        EXPECT_TRUE(std::all_of(block, block + filled, [&](uint8_t byte) { return byte == (filled & 0xFF); }));
        heap.Release(block);
        live.erase(live.begin() + static_cast<ptrdiff_t>(size % live.size()));
        continue;
      }
      auto* block = static_cast<uint8_t*>(heap.Allocate(size));
      ASSERT_NE(block, nullptr) << round;
      EXPECT_EQ(AddressOf(block) % PoolHeap::kAlignment, 0U);
      EXPECT_TRUE(heap.Owns(block));
      EXPECT_GE(heap.SizeOf(block), size);
      std::fill(block, block + size, static_cast<uint8_t>(size));
      live.emplace_back(block, size);
    }
    for (const auto& [block, filled] : live) {
      EXPECT_TRUE(std::all_of(block, block + filled, [&](uint8_t byte) { return byte == (filled & 0xFF); }));
      heap.Release(block);
    }
    EXPECT_EQ(heap.BytesInUse(), 0U);
  }
  EXPECT_EQ(heap.Allocate(0), nullptr);
  EXPECT_EQ(heap.Allocate(sizeof(area)), nullptr);
  EXPECT_FALSE(heap.Owns(area + sizeof(area)));
}

TEST(PoolHeap, TakesThePoolOverAndLeavesTheBootServicesBuffersAlone) {
  alignas(PoolHeap::kAlignment) static uint8_t area[4 * kKiB];
  PoolHeap heap;
  heap.Attach(area);
  const size_t in_use = PoolBuffersInUse();
  void* before = PoolAlloc(16);
  UsePoolHeap(&heap);
  void* own = PoolAlloc(100);
  EXPECT_TRUE(heap.Owns(own));
  EXPECT_EQ(PoolAlloc(8 * kKiB), nullptr);
  PoolRelease(before);  // No longer the image's to free.
  PoolRelease(own);
  EXPECT_EQ(heap.BytesInUse(), 0U);
  UsePoolHeap(nullptr);
  EXPECT_EQ(PoolBuffersInUse(), in_use + 1);
  PoolRelease(before);
}

// Owning elements, so that a missed or doubled destructor shows under the sanitizers.
TEST(Vector, FollowsAModelAlsoWhenAllocationsFail) {
  std::mt19937 random(1);
  for (int round = 0; round < 50; ++round) {
    Vector<std::string> vector;
    std::vector<std::string> model;
    for (int step = 0; step < 30; ++step) {
      const FailingAllocation failure(random() % 3);
      const std::string value(40, static_cast<char>('A' + step));
      const size_t index = random() % (model.size() + 1);
      const size_t count = random() % (model.size() - index + 1);
      const std::vector part(model.begin() + index, model.begin() + index + count);
      switch (random() % 4) {
        case 0:
          if (vector.Insert(index, value)) model.insert(model.begin() + index, value);
          break;
        case 1:
          if (vector.InsertAll(count, vector.View().subspan(index, count)))
            model.insert_range(model.begin() + count, part);
          break;
        case 2:
          if (vector.Resize(index + 2)) model.resize(index + 2);
          break;
        default: vector.Erase(index, count); model.erase(model.begin() + index, model.begin() + index + count);
      }
      ASSERT_TRUE(std::ranges::equal(vector, model));
    }
  }
  EXPECT_STATUS(Vector<uint64_t>::OfSize(SIZE_MAX / 8 + 2), EFI_OUT_OF_RESOURCES);
}

TEST(String, StaysTerminatedAndMayBeGivenItself) {
  String text = Must(String::Join({u"ab", u"", u"c"}));
  EXPECT_OK(text.Append(text));
  EXPECT_OK(text.Insert(1, text.View().From(4)));
  text.Erase(6, 99);
  {
    const FailingAllocation failure(1);
    EXPECT_STATUS(text.Append(std::u16string(99, u'x')), EFI_OUT_OF_RESOURCES);
  }
  EXPECT_EQ(Utf8(text.CString()), "abcbca");
  EXPECT_TRUE(String::Adopt(Must(String().Release())) == u"");
}

TEST(List, ExchangesNodesAnywhere) {
  for (const auto& [first, second] : {std::pair{0, 1}, {1, 0}, {0, 3}, {2, 0}}) {
    LIST_ENTRY head, nodes[4];
    InitializeList(head);
    for (LIST_ENTRY& node : nodes) InsertListNodeBefore(head, node);
    ExchangeListNodes(nodes[first], nodes[second]);
    const LIST_ENTRY* previous = &head;
    for (int place = 0; place < 4; ++place) {
      const LIST_ENTRY* node = ListNodeAfter(*previous);
      EXPECT_EQ(node - nodes, place == first ? second : place == second ? first : place);
      EXPECT_EQ(ListNodeBefore(*node), std::exchange(previous, node));
    }
  }
}

TEST(List, ALoopMayDestroyTheObjectThatItIsAt) {
  struct Item : ListNode<> {};
  List<Item> list;
  Item kept;
  list.PushBack(*new Item);
  list.PushBack(kept);
  list.PushBack(*new Item);
  for (Item& item : list) {
    if (&item != &kept) delete &item;
  }
  EXPECT_TRUE(list.First() == &kept && list.Last() == &kept);
}

}  // namespace
}  // namespace lumvo::tests
