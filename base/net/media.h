// Whether a network interface has its link: asked of the adapter's information where it gives the media state, else
// of Simple Network, which some interfaces only tell when they are initialized again.
#pragma once

#include "base/result/result.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo::inline base {

struct SimpleNetworkHandle {
  EFI_HANDLE handle;
  EFI_SIMPLE_NETWORK_PROTOCOL& network;
};

// The controller itself if it carries Simple Network, else the handle that its device path leads to.
Result<SimpleNetworkHandle> FindSimpleNetworkHandle(EFI_HANDLE controller);

// Whether the cable is in. EFI_INVALID_PARAMETER without Simple Network, EFI_UNSUPPORTED for an interface that cannot
// tell. An interface is left in the state it was found in, an initialized one with its receive filters.
Result<bool> DetectMediaThroughSimpleNetwork(EFI_HANDLE controller);

// What an adapter says of its link: EFI_SUCCESS (present), EFI_NO_MEDIA, or EFI_NOT_READY while it cannot tell yet.
struct MediaState {
  bool IsPresent() const { return status == EFI_SUCCESS; }

  EFI_STATUS status;
};

// Where the question fails the state counts as present, so an interface that cannot tell counts as connected for those
// that only look at the state: QueryMediaState(handle).value_or(kMediaPresent).
inline constexpr MediaState kMediaPresent{EFI_SUCCESS};
Result<MediaState> QueryMediaState(EFI_HANDLE controller);

// Time budgets are in units of 100 ns, polled every 100 ms.
inline constexpr uint64_t kMediaPollInterval = 1'000'000;

// As QueryMediaState, but an adapter that cannot tell yet is asked again until the budget runs out: EFI_TIMEOUT if it
// never could.
Result<MediaState> WaitForMediaState(EFI_HANDLE controller, uint64_t budget);

// The line that a network boot prints when it finds no link. The number of characters written, 0 if the console
// refused them.
size_t PrintConnectionLostMessage();

}  // namespace lumvo::inline base
