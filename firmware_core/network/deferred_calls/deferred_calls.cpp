// A notification at any priority may queue, so the queues are touched only at TPL_HIGH_LEVEL, and a call is taken off
// before it runs: it may queue again or dispatch itself, and the next is chosen afresh each time.
#include "firmware_core/network/deferred_calls/deferred_calls.h"

#include <array>

#include "base/containers/list.h"
#include "base/memory/pool.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "uefi/lumvo/deferred_call.h"

namespace lumvo::firmware_core::network::deferred_calls {
namespace {

struct Call : ListNode<> {
  Call(EFI_TPL level, DEFERRED_CALL_PROCEDURE function, void* argument)
      : tpl(level), procedure(function), context(argument) {}

  EFI_TPL tpl;
  DEFERRED_CALL_PROCEDURE procedure;
  void* context;
};

// One for each priority, oldest first.
constinit std::array<List<Call>, TPL_HIGH_LEVEL + 1> queues;

Result<void> Queue(DeferredCallProtocol&, EFI_TPL tpl, DEFERRED_CALL_PROCEDURE procedure, void* context) {
  if (procedure == nullptr || tpl < TPL_APPLICATION || tpl > TPL_HIGH_LEVEL) return EFI_INVALID_PARAMETER;
  Box<Call> call = TRY(MakeBox<Call>(tpl, procedure, context));
  const RaisedTpl raised(TPL_HIGH_LEVEL);
  queues[tpl].PushBack(*call.Release());
  return {};
}

// The oldest call of the highest priority at or above the lowest.
Box<Call> TakeNext(EFI_TPL lowest) {
  const RaisedTpl raised(TPL_HIGH_LEVEL);
  for (EFI_TPL tpl = TPL_HIGH_LEVEL; tpl >= lowest; --tpl) {
    if (Call* call = queues[tpl].PopFront()) return Box<Call>::Adopt(call);
  }
  return nullptr;
}

Result<void> Dispatch(DeferredCallProtocol&) {
  const EFI_TPL caller_tpl = CurrentTpl();
  bool any = false;
  while (Box<Call> call = TakeNext(caller_tpl)) {
    const EFI_TPL tpl = call->tpl;
    const DEFERRED_CALL_PROCEDURE procedure = call->procedure;
    void* const context = call->context;
    // Freed at the caller's priority, before the call can need the memory again.
    call.Reset();
    const RaisedTpl raised(tpl);
    procedure(context);
    any = true;
  }
  if (!any) return EFI_NOT_FOUND;
  return {};
}

constexpr DeferredCallProtocol kDeferredCalls{
    .Queue = Function<&Queue>,
    .Dispatch = Function<&Dispatch>,
};

}  // namespace

Result<void> Install(EFI_HANDLE image) { return InstallForGood(image, {&kDeferredCalls}).Status(); }

}  // namespace lumvo::firmware_core::network::deferred_calls
