// The queue of deferred calls: which calls a dispatch runs, in what order and at what priority.
#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/lumvo/deferred_call.h"

namespace lumvo::tests {
namespace {

// A call notes its name and the priority at which it ran, and then does what the test wants.
class DeferredCalls : public testing::Test {
 public:
  // The context behind a queued call's void pointer. The test pointer lets the captureless
  // procedure reach the fixture's log.
  struct Call {
    DeferredCalls* test;
    char name;
    std::function<void()> action;
  };

  // Public, because a notification function reaches it through a DeferredCalls reference, which
  // protected access would not allow from a derived test class.
  EFI_STATUS Queue(EFI_TPL tpl, char name, std::function<void()> action = {}) {
    const auto run = [](void* context) {
      Call& call = *static_cast<Call*>(context);
      // The entry is written before the action runs, so a call stands ahead of what it triggers.
      // Call 'a' at TPL_CALLBACK, which is 8, writes "a8 ".
      call.test->log_ += call.name + std::to_string(CurrentTpl()) + " ";
      if (call.action) call.action();
    };
    return calls_->Queue(calls_, tpl, run, &pending_.emplace_back(this, name, std::move(action)));
  }

 protected:
  EFI_STATUS DispatchAt(EFI_TPL tpl) {
    const RaisedTpl raised(tpl);
    return calls_->Dispatch(calls_);
  }

  std::string TakeLog() { return std::exchange(log_, {}); }

  Machine machine_;
  DeferredCallProtocol* calls_ = Must(LocateProtocol<DeferredCallProtocol>());

 private:
  // A list, because the queue is given pointers to its elements: a call that queues more calls
  // while it runs must not move the earlier ones, as a growing vector would.
  std::list<Call> pending_;
  std::string log_;
};

TEST_F(DeferredCalls, ADispatchRunsTheCallsAtOrAboveItsPriorityHighestFirst) {
  struct Case {
    std::vector<std::pair<EFI_TPL, char>> queued;
    EFI_TPL dispatch_tpl;
    EFI_STATUS status;
    std::string ran;
    std::string left;  // What a dispatch from TPL_APPLICATION runs afterwards.
  };
  // In the first row 'a' and 'c' share priority 8 and keep their queueing order. In the fifth
  // nothing reaches 16, so the first dispatch finds nothing and both calls stay for the second.
  const Case cases[] = {
      {{{TPL_CALLBACK, 'a'}, {TPL_NOTIFY, 'b'}, {TPL_CALLBACK, 'c'}, {TPL_APPLICATION, 'd'}},
       TPL_APPLICATION,
       EFI_SUCCESS,
       "b16 a8 c8 d4 ",
       ""},
      {{{TPL_CALLBACK, 'a'}, {TPL_NOTIFY, 'b'}, {TPL_APPLICATION, 'd'}}, TPL_CALLBACK, EFI_SUCCESS, "b16 a8 ", "d4 "},
      {{{TPL_CALLBACK, 'a'}, {TPL_NOTIFY, 'b'}}, TPL_NOTIFY, EFI_SUCCESS, "b16 ", "a8 "},
      {{{TPL_HIGH_LEVEL, 'h'}, {TPL_APPLICATION, 'd'}}, TPL_HIGH_LEVEL, EFI_SUCCESS, "h31 ", "d4 "},
      {{{TPL_APPLICATION, 'd'}, {TPL_CALLBACK, 'a'}}, TPL_NOTIFY, EFI_NOT_FOUND, "", "a8 d4 "},
      {{}, TPL_APPLICATION, EFI_NOT_FOUND, "", ""},
  };
  // The rows share one fixture, so the second dispatch also empties the queue for the next row.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.ran);
    for (const auto& [tpl, name] : test.queued) EXPECT_OK(Queue(tpl, name));
    EXPECT_EQ(DispatchAt(test.dispatch_tpl), test.status);
    EXPECT_EQ(TakeLog(), test.ran);
    EXPECT_EQ(DispatchAt(TPL_APPLICATION), test.left.empty() ? EFI_NOT_FOUND : EFI_SUCCESS);
    EXPECT_EQ(TakeLog(), test.left);
  }
}

// While 'a' runs, 'y' joins behind 'c' at 8 and 'x' enters at 16. The highest call is chosen
// afresh once 'a' returns, so 'x' overtakes 'c' and 'y' comes last.
TEST_F(DeferredCalls, CallsQueuedByACallRunInTheSameDispatch) {
  EXPECT_OK(Queue(TPL_CALLBACK, 'a', [&] {
    EXPECT_OK(Queue(TPL_CALLBACK, 'y'));
    EXPECT_OK(Queue(TPL_NOTIFY, 'x'));
  }));
  EXPECT_OK(Queue(TPL_CALLBACK, 'c'));
  EXPECT_OK(DispatchAt(TPL_APPLICATION));
  EXPECT_EQ(TakeLog(), "a8 x16 c8 y8 ");
}

// 'a' runs at 8, so the dispatch inside it takes 'n' at 16 and 'c' at 8 but leaves 'p' at 4, and a
// second one finds nothing. The outer dispatch, from 4, then runs 'p'.
TEST_F(DeferredCalls, ACallThatDispatchesRunsWhatIsAtOrAboveItsOwnPriority) {
  EXPECT_OK(Queue(TPL_CALLBACK, 'a', [&] {
    EXPECT_OK(Queue(TPL_NOTIFY, 'n'));
    EXPECT_OK(Queue(TPL_APPLICATION, 'p'));
    EXPECT_OK(calls_->Dispatch(calls_));
    EXPECT_EQ(calls_->Dispatch(calls_), EFI_NOT_FOUND);
  }));
  EXPECT_OK(Queue(TPL_CALLBACK, 'c'));
  EXPECT_OK(DispatchAt(TPL_APPLICATION));
  EXPECT_EQ(TakeLog(), "a8 n16 c8 p4 ");
}

TEST_F(DeferredCalls, ANotificationQueuesAndTheWaiterDispatches) {
  const auto notify = [](EFI_EVENT, void* context) {
    auto& test = *static_cast<DeferredCalls*>(context);
    EXPECT_OK(test.Queue(TPL_CALLBACK, 'k'));
  };
  EFI_EVENT event = nullptr;
  ASSERT_OK(BootServices().CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, notify, this, &event));
  EXPECT_OK(BootServices().SignalEvent(event));
  EXPECT_EQ(TakeLog(), "");
  EXPECT_OK(DispatchAt(TPL_APPLICATION));
  EXPECT_EQ(TakeLog(), "k8 ");
  EXPECT_OK(BootServices().CloseEvent(event));
}

TEST_F(DeferredCalls, QueueRefusesWhatCouldNotRun) {
  const DEFERRED_CALL_PROCEDURE nothing = [](void*) {};
  EXPECT_EQ(calls_->Queue(calls_, TPL_CALLBACK, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(calls_->Queue(nullptr, TPL_CALLBACK, nothing, nullptr), EFI_INVALID_PARAMETER);
  // Valid priorities run from 4 to 31, so 3 and 32 are the nearest values outside.
  for (const EFI_TPL tpl : {EFI_TPL{0}, TPL_APPLICATION - 1, TPL_HIGH_LEVEL + 1}) {
    EXPECT_EQ(calls_->Queue(calls_, tpl, nothing, nullptr), EFI_INVALID_PARAMETER) << tpl;
  }
  machine_.FailAllocation(1);
  EXPECT_EQ(Queue(TPL_CALLBACK, 'm'), EFI_OUT_OF_RESOURCES);
  // A call refused for lack of memory must leave no half-made entry in the queue.
  EXPECT_EQ(calls_->Dispatch(calls_), EFI_NOT_FOUND);

  const size_t pool = machine_.PoolInUse();
  // Both ends of the range are accepted, and so is 5, which has no named level.
  for (const EFI_TPL tpl : {TPL_APPLICATION, EFI_TPL{5}, TPL_HIGH_LEVEL}) EXPECT_OK(Queue(tpl, 'v'));
  EXPECT_OK(DispatchAt(TPL_APPLICATION));
  EXPECT_EQ(TakeLog(), "v31 v5 v4 ");
  EXPECT_EQ(machine_.PoolInUse(), pool);
}

}  // namespace
}  // namespace lumvo::tests
