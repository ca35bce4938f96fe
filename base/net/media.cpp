// Media detection through Adapter Information and Simple Network.
#include "base/net/media.h"

#include <algorithm>

#include "base/device_path/handles.h"
#include "base/print/format.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "uefi/protocol/adapter_information.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::inline base {
namespace {

MediaState MediaStateOf(bool present) { return {present ? EFI_SUCCESS : EFI_NO_MEDIA}; }

Result<MediaState> ReadMediaStateBlock(EFI_ADAPTER_INFORMATION_PROTOCOL& information) {
  void* block = nullptr;
  size_t size = 0;
  const EFI_STATUS status =
      information.GetInformation(&information, &EFI_ADAPTER_INFO_MEDIA_STATE::kGuid, &block, &size);
  const auto release = [block] { PoolRelease(block); };
  if (EFI_ERROR(status)) {
    release();
    return status;
  }
  if (block == nullptr || size < sizeof(EFI_ADAPTER_INFO_MEDIA_STATE)) {
    release();
    return EFI_DEVICE_ERROR;
  }
  const MediaState state{static_cast<const EFI_ADAPTER_INFO_MEDIA_STATE*>(block)->MediaState};
  release();
  return state;
}

// An initialized interface is cycled through its states and given back its receive filters and multicast list.
Result<bool> RestartInitialized(EFI_SIMPLE_NETWORK_PROTOCOL& network) {
  const EFI_SIMPLE_NETWORK_MODE& mode = *network.Mode;
  const uint32_t enable = mode.ReceiveFilterSetting;
  const uint32_t disable = mode.ReceiveFilterMask ^ mode.ReceiveFilterSetting;
  EFI_MAC_ADDRESS multicast[MAX_MCAST_FILTER_CNT];
  const size_t multicast_count = std::min<size_t>(mode.MCastFilterCount, MAX_MCAST_FILTER_CNT);
  std::copy_n(mode.MCastFilter, multicast_count, multicast);

  TRY(network.Shutdown(&network));
  TRY(network.Stop(&network));
  TRY(network.Start(&network));
  TRY(network.Initialize(&network, 0, 0));
  const bool present = mode.MediaPresent;
  TRY(network.ReceiveFilters(&network, enable, disable, multicast_count == 0, multicast_count,
                             multicast_count == 0 ? nullptr : multicast));
  return present;
}

// A stopped or started interface is initialized for the question and put back as it was.
Result<bool> InitializeBriefly(EFI_SIMPLE_NETWORK_PROTOCOL& network) {
  const bool was_stopped = network.Mode->State == EfiSimpleNetworkStopped;
  const auto stop_again = [&] {
    if (was_stopped) Ignore(network.Stop(&network));
  };
  if (was_stopped) {
    if (const EFI_STATUS started = network.Start(&network); EFI_ERROR(started)) {
      stop_again();
      return started;
    }
  }
  if (EFI_ERROR(network.Initialize(&network, 0, 0))) {
    stop_again();
    return EFI_DEVICE_ERROR;
  }
  const bool present = network.Mode->MediaPresent;
  Ignore(network.Shutdown(&network));
  stop_again();
  return present;
}

}  // namespace

Result<SimpleNetworkHandle> FindSimpleNetworkHandle(EFI_HANDLE controller) {
  if (const auto network = ProtocolOn<EFI_SIMPLE_NETWORK_PROTOCOL>(controller)) return {{controller, **network}};
  const DevicePathView path = TRY(DevicePathOfHandle(controller));
  const PathMatch match = TRY(LocateDevicePath(EFI_SIMPLE_NETWORK_PROTOCOL::kGuid, path));
  return {{match.handle, *TRY(ProtocolOn<EFI_SIMPLE_NETWORK_PROTOCOL>(match.handle))}};
}

Result<bool> DetectMediaThroughSimpleNetwork(EFI_HANDLE controller) {
  const auto found = FindSimpleNetworkHandle(controller);
  if (!found) return EFI_INVALID_PARAMETER;
  EFI_SIMPLE_NETWORK_PROTOCOL& network = found->network;
  if (!network.Mode->MediaPresentSupported) return EFI_UNSUPPORTED;
  // Some drivers want something to report, though the link bit is all that is asked.
  if (const EFI_STATUS status = network.GetStatus(&network, nullptr, nullptr); status == EFI_INVALID_PARAMETER) {
    uint32_t interrupts = 0;
    TRY(network.GetStatus(&network, &interrupts, nullptr));
  } else {
    TRY(status);
  }
  if (network.Mode->MediaPresent) return true;
  // Some interfaces refresh the bit only when they are initialized.
  switch (network.Mode->State) {
    case EfiSimpleNetworkInitialized: return RestartInitialized(network);
    case EfiSimpleNetworkStopped:
    case EfiSimpleNetworkStarted: return InitializeBriefly(network);
    default: return EFI_DEVICE_ERROR;
  }
}

Result<MediaState> QueryMediaState(EFI_HANDLE controller) { return WaitForMediaState(controller, 0); }

Result<MediaState> WaitForMediaState(EFI_HANDLE controller, uint64_t budget) {
  const auto found = FindSimpleNetworkHandle(controller);
  if (!found) return EFI_INVALID_PARAMETER;
  const auto information = ProtocolOn<EFI_ADAPTER_INFORMATION_PROTOCOL>(found->handle);
  Result<MediaState> state = information ? ReadMediaStateBlock(**information) : Result<MediaState>(EFI_UNSUPPORTED);
  if (!state && state.error() == EFI_UNSUPPORTED) {
    return MediaStateOf(TRY(DetectMediaThroughSimpleNetwork(found->handle)));
  }
  if (!state || state->status != EFI_NOT_READY || budget < kMediaPollInterval) return state;

  const auto timer = Event::Create(EVT_TIMER);
  if (!timer) return EFI_DEVICE_ERROR;
  do {
    if (!timer->SetTimer(TimerRelative, kMediaPollInterval)) return EFI_DEVICE_ERROR;
    while (!timer->Check()) {
    }
    state = TRY(ReadMediaStateBlock(**information));
    budget -= kMediaPollInterval;
  } while (state->status == EFI_NOT_READY && budget >= kMediaPollInterval);
  if (state->status == EFI_NOT_READY) return EFI_TIMEOUT;
  return state;
}

size_t PrintConnectionLostMessage() {
  constexpr size_t kLineCapacity = 320;
  CHAR16 line[kLineCapacity];
  const size_t length = FormatWide(line, u"%a", "\n  Error: Could not detect network connection.\n");
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& console = *SystemTable().ConOut;
  return EFI_ERROR(console.OutputString(&console, line)) ? 0 : length;
}

}  // namespace lumvo::inline base
