// The bookkeeping of a virtio queue against a device played here: one that finishes requests in any order, and one
// that writes what it should not.
#include "firmware_core/devices/virtio/ring.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <random>

#include "tests/support/check.h"

namespace lumvo::firmware_core::devices::virtio {
namespace {

using tests::Must;

constexpr uint16_t kHasNext = 0x1, kDeviceWrites = 0x2, kNoInterrupt = 0x1, kNoNotification = 0x1;

// The device's side, which finds the parts where the driver said they are and reads them as the standard lays them
// out. Device addresses are the test's own pointers.
class FakeDevice {
 public:
  struct Chain {
    uint16_t head;
    std::vector<uint16_t> descriptors;
    std::vector<Segment> segments;
  };

  FakeDevice(QueueAddresses addresses, uint16_t size) : addresses_(addresses), size_(size) {}

  // What the driver has made available since the last call, each chain followed through the descriptor table.
  std::vector<Chain> TakeAvailable() {
    std::vector<Chain> chains;
    for (; taken_ != Field(addresses_.available + 2); ++taken_) {
      chains.push_back(Follow(Field(addresses_.available + 4 + 2 * (taken_ % size_))));
    }
    return chains;
  }

  Chain Follow(uint16_t head) const {
    Chain chain{head, {}, {}};
    for (uint16_t index = head;;) {
      const uint64_t at = addresses_.descriptors + 16 * index;
      const uint16_t flags = Field(at + 12);
      chain.descriptors.push_back(index);
      chain.segments.push_back({*PointerAt<uint64_t>(at), *PointerAt<uint32_t>(at + 8), (flags & kDeviceWrites) != 0});
      if ((flags & kHasNext) == 0 || chain.descriptors.size() > size_) return chain;
      index = Field(at + 14);
    }
  }

  // Writes the next used element, and then the index that publishes it.
  void Complete(uint32_t head, uint32_t written) {
    const uint64_t element = addresses_.used + 4 + 8 * (used_ % size_);
    *PointerAt<uint32_t>(element) = head;
    *PointerAt<uint32_t>(element + 4) = written;
    SetUsedIndex(used_ + 1);
  }

  void SetUsedIndex(uint16_t index) { Field(addresses_.used + 2) = used_ = index; }

  uint16_t& Field(uint64_t address) const { return *PointerAt<uint16_t>(address); }
  void SetNext(uint16_t descriptor, uint16_t next) const {
    Field(addresses_.descriptors + 16 * descriptor + 12) |= kHasNext;
    Field(addresses_.descriptors + 16 * descriptor + 14) = next;
  }

  QueueAddresses addresses_;
  uint16_t size_;
  uint16_t taken_ = 0;
  uint16_t used_ = 0;
};

// A ring over the test's memory, with the device that it is shared with.
struct SharedRing {
  explicit SharedRing(uint16_t size)
      : memory(std::make_unique<Memory>()),
        ring(Must(Ring::Create(memory->bytes, AddressOf(memory->bytes), size))),
        device(ring.Addresses(), size) {}

  struct alignas(16) Memory {
    uint8_t bytes[Ring::Layout(256).total]{};
  };

  std::unique_ptr<Memory> memory;
  Ring ring;
  FakeDevice device;
};

// A request as a block device gets it: a header to read, then data and a status byte to write.
struct Request {
  uint8_t header[16]{};
  uint8_t data[64]{};
  uint8_t status = 0;

  std::vector<Segment> Chain(size_t data_segments) {
    std::vector<Segment> chain{{AddressOf(header), sizeof(header), false}};
    for (size_t index = 0; index < data_segments; ++index) {
      chain.push_back({AddressOf(data) + index * 8, 8, true});
    }
    chain.push_back({AddressOf(&status), 1, true});
    return chain;
  }
};

TEST(VirtioRing, TheDeviceFindsThePartsWhereTheStandardPutsThem) {
  struct Case {
    uint16_t size;
    size_t available, used, total;
  };
  for (const auto [size, available, used, total] : {Case{1, 16, 24, 38}, {2, 32, 44, 66}, {256, 4096, 4616, 6670}}) {
    const Ring::Layout layout(size);
    EXPECT_EQ(layout.descriptors, 0U);
    EXPECT_EQ(layout.available, available);
    EXPECT_EQ(layout.used, used);
    EXPECT_EQ(layout.total, total);
  }
  SharedRing shared(8);
  EXPECT_EQ(shared.device.Field(shared.ring.Addresses().available), kNoInterrupt);  // It is polled.
  const MutableBytes memory(shared.memory->bytes);
  for (const uint16_t size : {0, 3, 12}) {
    EXPECT_STATUS(Ring::Create(memory, AddressOf(memory.data()), size), EFI_INVALID_PARAMETER);
  }
  EXPECT_STATUS(Ring::Create(memory.first(Ring::Layout(8).total - 1), AddressOf(memory.data()), 8),
                EFI_INVALID_PARAMETER);
  EXPECT_STATUS(Ring::Create(memory.subspan(8), AddressOf(memory.data()) + 8, 8), EFI_INVALID_PARAMETER);
}

// Rounds of filling the ring with chains of any length and completing them in a random order, until its indexes have
// gone round many times. The device must find each chain as it was posted, and each completion its token.
TEST(VirtioRing, RequestsCompleteInAnyOrderAndNameTheirTokens) {
  constexpr uint16_t kSize = 16;
  SharedRing shared(kSize);
  std::mt19937 random;
  std::vector<Request> requests(kSize);
  std::vector<std::vector<Segment>> posted(kSize);
  constexpr size_t kCompletions = 70'000;  // The indexes count to 65535 and begin again.
  for (size_t completions = 0; completions < kCompletions;) {
    std::vector<uint16_t> tokens;
    for (uint16_t token = 0;; ++token) {
      posted[token] = requests[token].Chain(random() % 4);
      const auto outcome = shared.ring.Post(posted[token], token);
      if (!outcome) {
        ASSERT_EQ(outcome.Status(), EFI_OUT_OF_RESOURCES);
        ASSERT_LT(shared.ring.FreeDescriptors(), posted[token].size());
        break;
      }
      tokens.push_back(token);
    }
    ASSERT_EQ(shared.ring.InFlight(), tokens.size());
    std::vector<FakeDevice::Chain> chains = shared.device.TakeAvailable();
    ASSERT_EQ(chains.size(), tokens.size());
    for (size_t index = 0; index < chains.size(); ++index) ASSERT_EQ(chains[index].segments, posted[tokens[index]]);

    std::vector<size_t> order(chains.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    for (const size_t index : order) {
      const FakeDevice::Chain& chain = chains[index];
      const auto written = static_cast<uint32_t>(random() % (8 * (chain.segments.size() - 2) + 2));
      shared.device.Complete(chain.head, written);
      const Completion completion = Must(shared.ring.Reap()).value();
      ASSERT_EQ(completion.token, tokens[index]);
      ASSERT_EQ(completion.written, written);
      ++completions;
    }
    ASSERT_FALSE(Must(shared.ring.Reap()));
    ASSERT_EQ(shared.ring.FreeDescriptors(), kSize);
  }
}

// Sending while receive buffers stay posted: completions come one by one, and descriptors are reused as they free.
TEST(VirtioRing, AChainGoesOutWhileOthersStayInFlight) {
  SharedRing shared(8);
  std::vector<Request> requests(4);
  for (uint16_t token = 0; token < 3; ++token) ASSERT_OK(shared.ring.Post(requests[token].Chain(0), token));
  const std::vector<FakeDevice::Chain> waiting = shared.device.TakeAvailable();
  for (int round = 0; round < 5; ++round) {
    EXPECT_STATUS(shared.ring.Post(requests[3].Chain(2), 3), EFI_OUT_OF_RESOURCES);
    ASSERT_OK(shared.ring.Post(requests[3].Chain(0), 3));
    const auto sent = shared.device.TakeAvailable();
    ASSERT_EQ(sent.size(), 1U);
    shared.device.Complete(sent[0].head, 0);
    EXPECT_TRUE(shared.ring.HasCompletion());
    EXPECT_EQ(Must(shared.ring.Reap()).value().token, 3U);
    EXPECT_FALSE(shared.ring.HasCompletion());
  }
  EXPECT_EQ(shared.ring.InFlight(), 3U);
  EXPECT_EQ(shared.ring.FreeDescriptors(), 2U);
  for (const FakeDevice::Chain& chain : waiting) {
    EXPECT_EQ(shared.device.Follow(chain.head).segments, chain.segments);  // Nothing of theirs was reused.
  }
}

TEST(VirtioRing, AChainThatCannotBePostedChangesNothing) {
  SharedRing shared(4);
  Request request;
  std::vector<Segment> backwards = request.Chain(1);
  std::ranges::reverse(backwards);
  EXPECT_STATUS(shared.ring.Post({}, 1), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(shared.ring.Post(backwards, 1), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(shared.ring.Post(request.Chain(3), 1), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(shared.ring.FreeDescriptors(), 4U);
  EXPECT_EQ(shared.ring.InFlight(), 0U);
  EXPECT_TRUE(shared.device.TakeAvailable().empty());
  EXPECT_OK(shared.ring.Post(request.Chain(2), 1));
}

// Each misbehaviour comes after two requests of three descriptors each, the first of which the device finished.
TEST(VirtioRing, ADeviceThatWritesNonsenseBreaksTheRing) {
  struct Case {
    const char* what;
    std::function<void(FakeDevice&, const FakeDevice::Chain& done, const FakeDevice::Chain& busy)> misbehave;
  };
  const Case cases[] = {
      {"a head beyond the table", [](FakeDevice& device, auto&, auto&) { device.Complete(8, 0); }},
      {"far beyond it", [](FakeDevice& device, auto&, auto&) { device.Complete(0x10000, 0); }},
      {"a descriptor inside a chain",
       [](FakeDevice& device, auto&, auto& busy) { device.Complete(busy.descriptors[1], 0); }},
      {"a free descriptor", [](FakeDevice& device, auto&, auto&) { device.Complete(7, 0); }},
      {"a chain again", [](FakeDevice& device, auto& done, auto&) { device.Complete(done.head, 0); }},
      {"more bytes than it holds",
       [](FakeDevice& device, auto&, auto& busy) { device.Complete(busy.head, 2 * 8 + 2); }},
      {"more completions than requests",  // Of which the first looks sound.
       [](FakeDevice& device, auto&, auto& busy) {
         device.Complete(busy.head, 0);
         device.SetUsedIndex(3);
       }},
      {"an index that ran backwards", [](FakeDevice& device, auto&, auto&) { device.SetUsedIndex(0); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    SharedRing shared(8);
    Request first, second;
    ASSERT_OK(shared.ring.Post(first.Chain(1), 1));
    ASSERT_OK(shared.ring.Post(second.Chain(1), 2));
    const auto chains = shared.device.TakeAvailable();
    shared.device.Complete(chains[0].head, 9);
    ASSERT_EQ(Must(shared.ring.Reap()).value().token, 1U);

    test.misbehave(shared.device, chains[0], chains[1]);
    EXPECT_STATUS(shared.ring.Reap(), EFI_DEVICE_ERROR);
    shared.device.Complete(chains[1].head, 0);  // Even a sound completion is then too late.
    EXPECT_STATUS(shared.ring.Reap(), EFI_DEVICE_ERROR);
    EXPECT_STATUS(shared.ring.Post(first.Chain(0), 3), EFI_DEVICE_ERROR);
  }
}

// A device that rewrites the links of a finished chain into one in flight must not get that one's descriptors freed.
TEST(VirtioRing, ChainsAreFreedByOurRecordsAndNotByTheTable) {
  SharedRing shared(8);
  Request first, second, third;
  ASSERT_OK(shared.ring.Post(first.Chain(1), 1));
  ASSERT_OK(shared.ring.Post(second.Chain(1), 2));
  const auto chains = shared.device.TakeAvailable();
  shared.device.SetNext(chains[0].descriptors.back(), chains[1].head);
  shared.device.Complete(chains[0].head, 0);
  ASSERT_EQ(Must(shared.ring.Reap()).value().token, 1U);
  EXPECT_EQ(shared.ring.FreeDescriptors(), 5U);

  const std::vector<Segment> longest = third.Chain(3);
  ASSERT_OK(shared.ring.Post(longest, 3));
  EXPECT_EQ(shared.device.TakeAvailable().at(0).segments, longest);
  EXPECT_EQ(shared.device.Follow(chains[1].head).segments, second.Chain(1));
}

TEST(VirtioRing, TheDeviceIsNotifiedOnlyWhileItAsks) {
  SharedRing shared(4);
  uint16_t& flags = shared.device.Field(shared.ring.Addresses().used);
  EXPECT_TRUE(shared.ring.WantsNotification());
  flags = kNoNotification;
  EXPECT_FALSE(shared.ring.WantsNotification());
  flags = 0;
  EXPECT_TRUE(shared.ring.WantsNotification());
}

}  // namespace
}  // namespace lumvo::firmware_core::devices::virtio
