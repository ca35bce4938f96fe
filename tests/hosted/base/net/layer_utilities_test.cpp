// The token map, the list drain, the deferred calls and the seed.
#include "base/net/layer_utilities.h"

#include "base/image/image.h"
#include "base/net/key_value_map.h"
#include "tests/support/check.h"
#include "tests/support/platform/heap_pool.h"
#include "uefi/lumvo/deferred_call.h"

namespace lumvo::tests {
namespace {

TEST(KeyValueMap, AllocatesInBatchesAndReusesWhatWasRemoved) {
  const size_t pool_before = PoolBuffersInUse();
  int keys[KeyValueMap::kBatchSize + 1];
  {
    KeyValueMap map;
    for (int& key : keys) ASSERT_OK(map.AppendKeyValuePair(&key, nullptr));
    EXPECT_EQ(PoolBuffersInUse(), pool_before + 2);
    EXPECT_EQ(map.Count(), std::size(keys));

    // Removing in the walk; the next item is still visited.
    int visited = 0;
    EXPECT_OK(map.VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
      ++visited;
      if (static_cast<int*>(item.key) - keys < 10) map.RemoveKeyValuePair(item);
      return {};
    }));
    EXPECT_EQ(visited, static_cast<int>(std::size(keys)));
    EXPECT_EQ(map.Count(), std::size(keys) - 10);
    EXPECT_EQ(map.FindKey(&keys[3]), nullptr);
    EXPECT_EQ(map.TakeFirstKeyValuePair(), &keys[10]);

    // What was removed, and the rest of the second batch, is used before anything is allocated.
    {
      const FailingAllocation failure(1);
      while (map.Count() < 2 * KeyValueMap::kBatchSize) ASSERT_OK(map.AppendKeyValuePair(&keys[3], &keys[0]));
      EXPECT_STATUS(map.AppendKeyValuePair(keys, nullptr), EFI_OUT_OF_RESOURCES);
    }
    EXPECT_EQ(map.Count(), 2 * KeyValueMap::kBatchSize);
    EXPECT_EQ(map.FindKey(&keys[3])->value, &keys[0]);
    EXPECT_EQ(PoolBuffersInUse(), pool_before + 2);

    // The first failure ends the walk.
    visited = 0;
    EXPECT_STATUS(map.VisitKeyValuePairs([&](KeyValueMap::Item&) -> Result<void> {
      return ++visited == 2 ? EFI_ACCESS_DENIED : EFI_SUCCESS;
    }),
                  EFI_ACCESS_DENIED);
    EXPECT_EQ(visited, 2);
  }
  EXPECT_EQ(PoolBuffersInUse(), pool_before);
}

struct Child : ListNode<> {
  int number;
  bool stays;
};

TEST(DrainListByCallback, EndsWhenAPassRemovesNothingMore) {
  std::vector<std::unique_ptr<Child>> children;
  List<Child> list;
  for (int number = 0; number < 6; ++number) {
    children.push_back(std::make_unique<Child>());
    children.back()->number = number;
    children.back()->stays = number % 3 == 1;
    list.PushBack(*children.back());
  }
  std::vector<int> calls;
  const auto destroy = [&](Child& child) -> Result<void> {
    calls.push_back(child.number);
    if (!child.stays) children[child.number].reset();  // Freed while the walk is at it.
    return {};
  };
  EXPECT_OK((DrainListByCallback<Child, void>(list, destroy)));
  // Each removal starts again at the front; a second pass finds the same two left.
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 1, 3, 1, 4, 5, 1, 4, 1, 4}));
  EXPECT_EQ(std::distance(list.begin(), list.end()), 2);

  const auto refuse = [](Child&) -> Result<void> { return EFI_DEVICE_ERROR; };
  EXPECT_STATUS((DrainListByCallback<Child, void>(list, refuse)), EFI_DEVICE_ERROR);
}

int dispatches = 0;
DeferredCallProtocol deferred_calls{
    .Queue = nullptr,
    .Dispatch =
        [](DeferredCallProtocol*) {
          ++dispatches;
          return EFI_NOT_FOUND;
        },
};

TEST(LayerUtilities, DeferredCallsFlagsAndSeeds) {
  EFI_BOOT_SERVICES& boot_services = BootServices();
  const EFI_BOOT_SERVICES saved = boot_services;
  boot_services.LocateProtocol = [](const EFI_GUID* guid, void*, void** interface) {
    if (*guid != DeferredCallProtocol::kGuid) return EFI_NOT_FOUND;
    *interface = &deferred_calls;
    return EFI_SUCCESS;
  };
  boot_services.GetNextMonotonicCount = [](uint64_t* count) {
    *count = 0x100000005;
    return EFI_SUCCESS;
  };
  EFI_RUNTIME_SERVICES runtime_services{};
  runtime_services.GetTime = [](EFI_TIME* time, EFI_TIME_CAPABILITIES*) {
    *time = {.Year = 2026, .Month = 12, .Day = 29, .Hour = 7, .Minute = 45, .Second = 30, .Nanosecond = 0x1000};
    return EFI_SUCCESS;
  };
  SystemTable().RuntimeServices = &runtime_services;

  dispatches = 0;
  RunDeferredCalls();
  EXPECT_EQ(dispatches, 1);
  bool flag = false;
  SetFlagOnEvent(nullptr, &flag);
  EXPECT_TRUE(flag);
  EXPECT_EQ(MakeRandomSeed(), ((7U << 24 | 29U << 16 | 45U << 8 | 30U) ^ 0x1000U ^ 2026U << 7) + 5);
  EXPECT_EQ(AdvanceRandomSeed(1), 1103527590U);
  EXPECT_EQ(AdvanceRandomSeed(0xFFFFFFFE), (0xFFFFFFFEULL * 1103515245 + 12345) % 0xFFFFFFFF);

  SystemTable().RuntimeServices = nullptr;
  boot_services = saved;
}

}  // namespace
}  // namespace lumvo::tests
