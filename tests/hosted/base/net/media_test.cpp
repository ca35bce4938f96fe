// Media detection against a Simple Network that refreshes its link bit only when it is initialized, and an adapter
// that cannot tell at first.
#include "base/net/media.h"

#include <deque>

#include "base/device_path/device_path.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/adapter_information.h"
#include "uefi/protocol/device_path.h"

namespace lumvo::tests {
namespace {

EFI_HANDLE Install(const EFI_GUID& protocol, const void* interface, EFI_HANDLE handle = nullptr) {
  EXPECT_OK(BootServices().InstallProtocolInterface(&handle, &protocol, EFI_NATIVE_INTERFACE, interface));
  return handle;
}

// Keeps the link to itself until Initialize reads it, and notes what it was asked to filter.
struct StubbornNetwork : EFI_SIMPLE_NETWORK_PROTOCOL {
  static StubbornNetwork& Of(EFI_SIMPLE_NETWORK_PROTOCOL* self) { return *static_cast<StubbornNetwork*>(self); }

  StubbornNetwork() : EFI_SIMPLE_NETWORK_PROTOCOL{} {
    Mode = &mode;
    Start = [](auto* self) { return Of(self).Move(EfiSimpleNetworkStopped, EfiSimpleNetworkStarted); };
    Stop = [](auto* self) { return Of(self).Move(EfiSimpleNetworkStarted, EfiSimpleNetworkStopped); };
    Initialize = [](auto* self, size_t, size_t) {
      StubbornNetwork& network = Of(self);
      network.mode.MediaPresent = network.link;
      network.mode.ReceiveFilterSetting = 0;
      network.mode.MCastFilterCount = 0;
      return network.Move(EfiSimpleNetworkStarted, EfiSimpleNetworkInitialized);
    };
    Shutdown = [](auto* self) { return Of(self).Move(EfiSimpleNetworkInitialized, EfiSimpleNetworkStarted); };
    // As the virtio card's, which wants something to report; what it reports is the link as it is now.
    GetStatus = [](auto* self, uint32_t* interrupts, void** transmitted) {
      if (interrupts == nullptr && transmitted == nullptr) return EFI_INVALID_PARAMETER;
      Of(self).mode.MediaPresent = Of(self).link_reported;
      return EFI_SUCCESS;
    };
    ReceiveFilters = [](auto* self, uint32_t enable, uint32_t disable, BOOLEAN reset, size_t count,
                        const EFI_MAC_ADDRESS* list) {
      StubbornNetwork& network = Of(self);
      network.filters = {enable, disable, reset != 0, count, list == nullptr ? uint8_t{0} : list[count - 1].Addr[0]};
      return EFI_SUCCESS;
    };
  }

  EFI_STATUS Move(EFI_SIMPLE_NETWORK_STATE from, EFI_SIMPLE_NETWORK_STATE to) {
    if (mode.State != from) return EFI_DEVICE_ERROR;
    mode.State = to;
    return EFI_SUCCESS;
  }

  struct Filters {
    uint32_t enable, disable;
    bool reset;
    size_t count;
    uint8_t last_first_byte;
    bool operator==(const Filters&) const = default;
  };

  EFI_SIMPLE_NETWORK_MODE mode{.ReceiveFilterMask = 0x1F, .MediaPresentSupported = true};
  bool link = true;
  bool link_reported = false;  // What GetStatus tells, which may be stale.
  std::optional<Filters> filters;
};

// Answers with the states it is given, the last one for ever.
struct Adapter : EFI_ADAPTER_INFORMATION_PROTOCOL {
  Adapter() : EFI_ADAPTER_INFORMATION_PROTOCOL{} {
    GetInformation = [](auto* self, const EFI_GUID* type, void** block, size_t* size) {
      Adapter& adapter = *static_cast<Adapter*>(self);
      ++adapter.reads;
      if (*type != EFI_ADAPTER_INFO_MEDIA_STATE::kGuid) return EFI_UNSUPPORTED;
      const EFI_STATUS state = adapter.states.front();
      if (adapter.states.size() > 1) adapter.states.pop_front();
      if (state == EFI_UNSUPPORTED) return state;
      *size = sizeof(EFI_ADAPTER_INFO_MEDIA_STATE);
      *block = PoolAllocCopy(BytesOf(state));
      return EFI_SUCCESS;
    };
  }

  std::deque<EFI_STATUS> states;
  int reads = 0;
};

class Media : public testing::Test {
 protected:
  Media() {
    nic = Install(EFI_DEVICE_PATH_PROTOCOL::kGuid, nic_path.View().Raw());
    Install(EFI_SIMPLE_NETWORK_PROTOCOL::kGuid, &network, nic);
  }

  EFI_STATUS State(EFI_HANDLE handle, uint64_t budget = 0) {
    return WaitForMediaState(handle, budget).value_or(MediaState{EFI_ABORTED}).status;
  }

  Machine machine;
  DevicePath nic_path = Must(DevicePathBuilder().AppendNode(PCI_DEVICE_PATH{.Function = 0, .Device = 3}).Finish());
  StubbornNetwork network;
  EFI_HANDLE nic = nullptr;
};

TEST_F(Media, AChildFindsItsInterfaceThroughItsPath) {
  const DevicePath child_path = Must(DevicePathBuilder().Append(nic_path).AppendNode(IPv4_DEVICE_PATH{}).Finish());
  const EFI_HANDLE child = Install(EFI_DEVICE_PATH_PROTOCOL::kGuid, child_path.View().Raw());
  EXPECT_EQ(Must(FindSimpleNetworkHandle(nic)).handle, nic);
  EXPECT_EQ(Must(FindSimpleNetworkHandle(child)).handle, nic);
  const EFI_HANDLE elsewhere = Install("00000001-0000-0000-0000-000000000000"_guid, nullptr);
  EXPECT_FALSE(FindSimpleNetworkHandle(elsewhere));
  EXPECT_STATUS(QueryMediaState(elsewhere), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(DetectMediaThroughSimpleNetwork(elsewhere), EFI_INVALID_PARAMETER);
}

TEST_F(Media, AnInterfaceIsLeftAsItWasFound) {
  for (const auto state : {EfiSimpleNetworkStopped, EfiSimpleNetworkStarted}) {
    network.mode.State = state;
    network.link = false;
    EXPECT_EQ(State(nic), EFI_NO_MEDIA);
    EXPECT_EQ(network.mode.State, state);
  }
  // An initialized one gets its filters and multicast list back.
  network.mode.State = EfiSimpleNetworkInitialized;
  network.mode.ReceiveFilterSetting = 0x13;
  network.mode.MCastFilterCount = 2;
  network.mode.MCastFilter[1].Addr[0] = 0x33;
  network.link = true;
  EXPECT_TRUE(Must(DetectMediaThroughSimpleNetwork(nic)));
  EXPECT_EQ(network.mode.State, EfiSimpleNetworkInitialized);
  EXPECT_EQ(network.filters, (StubbornNetwork::Filters{0x13, 0x0C, false, 2, 0x33}));
  network.mode.MCastFilterCount = 0;
  network.mode.MediaPresent = false;
  EXPECT_TRUE(Must(DetectMediaThroughSimpleNetwork(nic)));
  EXPECT_TRUE(network.filters->reset && network.filters->count == 0);

  // One that cannot be initialized says so, and is stopped again.
  network.mode.State = EfiSimpleNetworkStopped;
  network.Initialize = [](auto*, size_t, size_t) { return EFI_DEVICE_ERROR; };
  network.mode.MediaPresent = false;
  EXPECT_STATUS(DetectMediaThroughSimpleNetwork(nic), EFI_DEVICE_ERROR);
  EXPECT_EQ(network.mode.State, EfiSimpleNetworkStopped);
  network.mode.State = static_cast<EFI_SIMPLE_NETWORK_STATE>(3);
  EXPECT_STATUS(DetectMediaThroughSimpleNetwork(nic), EFI_DEVICE_ERROR);
}

TEST_F(Media, AnInterfaceThatTellsAtOnceIsNotRestarted) {
  network.mode.State = EfiSimpleNetworkInitialized;
  network.link_reported = true;
  EXPECT_TRUE(Must(DetectMediaThroughSimpleNetwork(nic)));
  EXPECT_FALSE(network.filters);
}

TEST_F(Media, AnInterfaceThatCannotTellCountsAsConnected) {
  network.mode.MediaPresentSupported = false;
  EXPECT_STATUS(QueryMediaState(nic), EFI_UNSUPPORTED);
  EXPECT_TRUE(QueryMediaState(nic).value_or(kMediaPresent).IsPresent());
}

TEST_F(Media, AnAdapterIsAskedAgainWithinTheBudget) {
  Adapter adapter;
  Install(EFI_ADAPTER_INFORMATION_PROTOCOL::kGuid, &adapter, nic);
  network.link = false;
  const struct {
    std::deque<EFI_STATUS> states;
    uint64_t budget;
    EFI_STATUS state;
    int reads;
  } cases[] = {
      {{EFI_NO_MEDIA}, Seconds(5), EFI_NO_MEDIA, 1},
      // Below one poll's time the first answer stands, even that it cannot tell.
      {{EFI_NOT_READY}, Milliseconds(99), EFI_NOT_READY, 1},
      {{EFI_NOT_READY, EFI_NOT_READY, EFI_SUCCESS}, Seconds(1), EFI_SUCCESS, 3},
      {{EFI_NOT_READY}, Milliseconds(350), EFI_ABORTED, 4},
      // An adapter that does not know the block leaves the question to Simple Network.
      {{EFI_UNSUPPORTED}, Seconds(1), EFI_NO_MEDIA, 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    adapter.states = row.states;
    adapter.reads = 0;
    const uint64_t start = machine.Now();
    EXPECT_EQ(State(nic, row.budget), row.state);
    EXPECT_EQ(adapter.reads, row.reads);
    EXPECT_LE(machine.Now() - start, row.budget + Milliseconds(100));
  }
  adapter.states = {EFI_NOT_READY};
  EXPECT_STATUS(WaitForMediaState(nic, Milliseconds(200)), EFI_TIMEOUT);
}

TEST_F(Media, ANetworkBootSaysWhenThereIsNoLink) {
  const std::string_view line = "\n  Error: Could not detect network connection.\n";
  EXPECT_EQ(PrintConnectionLostMessage(), line.size());
  machine.Settle();
  EXPECT_TRUE(machine.Display().Transcript().contains("  Error: Could not detect network connection.\n"));
}

}  // namespace
}  // namespace lumvo::tests
