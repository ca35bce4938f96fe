// Deferred calls: a notification at a high priority queues the work that must run lower, and whoever waits for it
// dispatches the queue.
#pragma once

#include "uefi/types.h"

using DEFERRED_CALL_PROCEDURE = void (*)(void* context);

struct DeferredCallProtocol {
  static constexpr EFI_GUID kGuid = "480F8AE9-0C46-4AA9-BC89-DB9FBA619806"_guid;

  // Runs the procedure at the given priority at the next dispatch.
  EFI_STATUS (*Queue)(DeferredCallProtocol* self, EFI_TPL tpl, DEFERRED_CALL_PROCEDURE procedure, void* context);
  // Runs the calls queued at or above the caller's priority, each at its own, highest first, also those that they
  // queue; EFI_NOT_FOUND when there were none.
  EFI_STATUS (*Dispatch)(DeferredCallProtocol* self);
};
static_assert(sizeof(DeferredCallProtocol) == 16);
