// Task priorities, events and timers.
#include <gtest/gtest.h>

#include <list>

#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

// Checks the boot services' priorities, events, groups, timers and watchdog by the order in which
// notifications run. Events made through the fixture mostly append one letter to a shared log, so
// a single string comparison shows which ran, how often and in what order. Time passes through
// Stall, and raising the task priority holds notifications back until it is restored.
constexpr EFI_GUID kGroup = "11111111-2222-3333-4444-555555555555"_guid;
constexpr size_t kMillisecondInMicroseconds = 1000;

class Events : public testing::Test {
 protected:
  EFI_EVENT Make(uint32_t type, EFI_TPL tpl, std::function<void(EFI_EVENT)> action, const EFI_GUID* group = nullptr) {
    // A lambda without captures converts to the plain function pointer that the service takes, so
    // the real action travels as the context.
    const auto notify = [](EFI_EVENT event, void* context) { (*static_cast<decltype(action)*>(context))(event); };
    EFI_EVENT event = nullptr;
    EXPECT_EQ(services.CreateEventEx(type, tpl, notify, &actions_.emplace_back(std::move(action)), group, &event),
              EFI_SUCCESS);
    return event;
  }

  EFI_EVENT Logging(char letter, EFI_TPL tpl, uint32_t type = 0, const EFI_GUID* group = nullptr) {
    return Make(type | EVT_NOTIFY_SIGNAL, tpl, [=, this](EFI_EVENT) { log += letter; }, group);
  }

  void Signal(EFI_EVENT event) { EXPECT_EQ(services.SignalEvent(event), EFI_SUCCESS); }
  void Sleep(size_t milliseconds) { Ignore(services.Stall(milliseconds * kMillisecondInMicroseconds)); }
  void Arm(EFI_EVENT event, EFI_TIMER_DELAY type, uint64_t milliseconds) {
    EXPECT_EQ(services.SetTimer(event, type, Milliseconds(milliseconds)), EFI_SUCCESS);
  }

  // Members are built in this order, so the machine exists before BootServices() is asked for.
  Machine machine;
  EFI_BOOT_SERVICES& services = BootServices();
  std::string log;

 private:
  // A list, because each event keeps a pointer to its action and later additions must not move it.
  std::list<std::function<void(EFI_EVENT)>> actions_;
};

TEST_F(Events, NotificationsWaitForTheirLevelAndRunHighestFirst) {
  const EFI_EVENT first = Logging('a', TPL_CALLBACK);
  const EFI_EVENT closed = Logging('x', TPL_CALLBACK);
  const EFI_EVENT urgent = Logging('N', TPL_NOTIFY);
  const EFI_EVENT nesting = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, [&](EFI_EVENT self) {
    log += '(';
    Signal(first);
    Signal(urgent);
    EXPECT_EQ(services.CloseEvent(self), EFI_SUCCESS);
    log += ')';
  });

  const EFI_TPL old_tpl = services.RaiseTPL(TPL_NOTIFY);
  // The second signal of the first event finds it still pending and adds no second run.
  for (const EFI_EVENT event : {first, closed, nesting, first, urgent}) Signal(event);
  EXPECT_EQ(services.CloseEvent(closed), EFI_SUCCESS);
  EXPECT_EQ(log, "");
  services.RestoreTPL(TPL_CALLBACK);
  EXPECT_EQ(log, "N");
  services.RestoreTPL(old_tpl);
  // At the old level 'a' runs once, then the nesting event. Inside it the urgent event interrupts
  // at once, giving "(N)", while 'a' has the same level and waits until the nesting one returns.
  EXPECT_EQ(log, "Na(N)a");
  EXPECT_EQ(services.SignalEvent(closed), EFI_INVALID_PARAMETER);
  EXPECT_EQ(services.CloseEvent(nesting), EFI_INVALID_PARAMETER);
}

TEST_F(Events, AGroupIsSignalledByAMemberOrByItsConfigurationTable) {
  const EFI_EVENT member = Logging('a', TPL_CALLBACK, 0, &kGroup);
  Logging('B', TPL_NOTIFY, 0, &kGroup);
  Logging('x', TPL_NOTIFY, 0, &EFI_EVENT_GROUP_READY_TO_BOOT);
  Signal(member);
  EXPECT_EQ(log, "Ba");

  const size_t tables = SystemTable().NumberOfTableEntries;
  EXPECT_EQ(services.InstallConfigurationTable(&kGroup, &tables), EFI_SUCCESS);
  // The same GUID replaces the pointer in its entry, so the count grows by one over both calls,
  // yet each call signals the group.
  EXPECT_EQ(services.InstallConfigurationTable(&kGroup, &log), EFI_SUCCESS);
  EXPECT_EQ(log, "BaBaBa");
  ASSERT_EQ(SystemTable().NumberOfTableEntries, tables + 1);
  EXPECT_EQ(SystemTable().ConfigurationTable[tables].VendorTable, &log);
  EXPECT_EQ(services.InstallConfigurationTable(&kGroup, nullptr), EFI_SUCCESS);
  EXPECT_EQ(services.InstallConfigurationTable(&kGroup, nullptr), EFI_NOT_FOUND);
}

TEST_F(Events, TimersFireDuringAStallAndSkipMissedPeriods) {
  const EFI_EVENT periodic = Logging('p', TPL_CALLBACK, EVT_TIMER);
  Arm(periodic, TimerPeriodic, 100);
  Arm(Logging('o', TPL_CALLBACK, EVT_TIMER), TimerRelative, 250);
  // The largest delay must not wrap round to a time already past; an 'x' in the log would show
  // that.
  EXPECT_EQ(services.SetTimer(Logging('x', TPL_CALLBACK, EVT_TIMER), TimerRelative, UINT64_MAX), EFI_SUCCESS);
  Sleep(450);
  // Periods end at 100, 200, 300 and 400 ms, with the single shot at 250 ms between the second and
  // third.
  EXPECT_EQ(log, "ppopp");

  const EFI_TPL old_tpl = services.RaiseTPL(TPL_HIGH_LEVEL);
  // Ten periods pass while notifications are held back, but only one 'p' follows.
  Sleep(1000);
  services.RestoreTPL(old_tpl);
  Sleep(30);
  EXPECT_EQ(log, "ppoppp");

  Arm(periodic, TimerCancel, 0);
  Sleep(500);
  EXPECT_EQ(log, "ppoppp");
}

TEST_F(Events, WaitingAsksTheOwnerAndTakesTheSignal) {
  int looks = 0;
  const EFI_EVENT awaited[] = {Make(EVT_TIMER, 0, nullptr), Make(EVT_NOTIFY_WAIT, TPL_NOTIFY, [&](EFI_EVENT self) {
                                 // Each check of the unsignalled event calls this, and only the
                                 // third signals it. Later looks count past 3, so the second wait
                                 // can end only by the timer.
                                 if (++looks == 3) Signal(self);
                               })};
  Arm(awaited[0], TimerRelative, 500);
  size_t index = 9;
  EXPECT_EQ(services.WaitForEvent(2, awaited, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1U);
  EXPECT_EQ(services.WaitForEvent(2, awaited, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0U);
  // The wait that returned this event also cleared its signal.
  EXPECT_EQ(services.CheckEvent(awaited[0]), EFI_NOT_READY);
  EXPECT_EQ(services.CheckEvent(Logging('x', TPL_NOTIFY)), EFI_INVALID_PARAMETER);
  // The one-shot timer is spent and nothing else can signal the event, so the hosted machine
  // throws instead of waiting forever.
  EXPECT_THROW(Ignore(services.WaitForEvent(1, awaited, &index)), std::runtime_error);

  const EFI_TPL old_tpl = services.RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(services.WaitForEvent(1, awaited, &index), EFI_UNSUPPORTED);
  services.RestoreTPL(old_tpl);
}

TEST_F(Events, TheWatchdogResetsTheMachineUnlessItIsFed) {
  machine.Launch([&] {
    // Two stalls of 1.5 s outlast one 2 s timeout, so the second call must restart the count. Zero
    // turns the watchdog off, and the 5 s stall passes without a reset.
    for (const size_t seconds : {2, 2, 0}) {
      EXPECT_EQ(services.SetWatchdogTimer(seconds, 0, 0, nullptr), EFI_SUCCESS);
      Sleep(seconds == 0 ? 5000 : 1500);
    }
    log += "fed";
    EXPECT_EQ(services.SetWatchdogTimer(1, 0, 0, nullptr), EFI_SUCCESS);
    // The reset comes at 1 s, inside this stall, so the line after it never runs.
    Sleep(1100);
    log += " and starved";
  });
  machine.Finish();
  EXPECT_EQ(log, "fed");
  EXPECT_EQ(machine.ResetRequest(), EfiResetCold);
}

}  // namespace
}  // namespace lumvo::tests
