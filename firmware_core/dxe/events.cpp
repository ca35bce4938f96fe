// Events, event groups and timers. The timer interrupt touches these records, so they are locked at TPL_HIGH_LEVEL.
#include "firmware_core/dxe/events.h"

#include <optional>

#include "firmware_core/dxe/directory.h"
#include "firmware_core/dxe/locate.h"
#include "firmware_core/dxe/platform.h"
#include "firmware_core/dxe/pool.h"
#include "firmware_core/dxe/priority.h"
#include "firmware_core/dxe/tables.h"

namespace lumvo::firmware_core::dxe {
namespace {

struct InGroup;
struct Armed;

struct EventRecord : Notification, ListNode<InGroup>, ListNode<Armed> {
  bool Is(uint32_t type_bit) const { return (type & type_bit) != 0; }

  EventRecord* next_in_bucket = nullptr;
  uint32_t type = 0;
  bool signalled = false;
  std::optional<EFI_GUID> group;
  uint64_t due = 0;
  uint64_t period = 0;  // 0 for a timer that fires once.
  Box<runtime::AddressChangeListener> listener;
};

constexpr uint64_t kFirstEventNumber = 0xE7'0000'0000;

constinit Directory<EventRecord, kFirstEventNumber> events;
constinit List<EventRecord, InGroup> group_members;
constinit List<EventRecord, Armed> timers;  // Earliest first.

bool IsValidType(uint32_t type) {
  constexpr uint32_t kNotifyBits = EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;
  return (type & ~(EVT_TIMER | EVT_RUNTIME | kNotifyBits)) == 0 && (type & kNotifyBits) != kNotifyBits;
}

// Two types are an older way to name a group.
const EFI_GUID* GroupOfType(uint32_t type) {
  if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES) return &EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;
  if (type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) return &EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE;
  return nullptr;
}

void Register(EventRecord& record) {
  const Lock lock(TPL_HIGH_LEVEL);
  events.Add(record);
  // Newest first: who came later may still need those who came before.
  if (record.group) group_members.PushFront(record);
  if (record.listener) {
    record.listener->event = record.id;
    record.listener->notify = record.function;
    record.listener->context = record.context;
    RuntimeRegistry().listeners.PushBack(*record.listener);
  }
}

void SignalOne(EventRecord& record) {
  if (record.Is(EVT_NOTIFY_SIGNAL)) {
    Queue(record);
  } else {
    record.signalled = true;
  }
}

void Signal(EventRecord& record) {
  if (record.group) {
    SignalGroup(*record.group);
  } else {
    SignalOne(record);
  }
}

// Clears the signal and gives EFI_SUCCESS, or has the event's owner look for news and gives EFI_NOT_READY.
EFI_STATUS TakeSignal(EFI_EVENT event, bool ask_owner) {
  const Lock lock(TPL_HIGH_LEVEL);
  EventRecord* record = events.Find(event);
  if (record == nullptr || record->Is(EVT_NOTIFY_SIGNAL)) return EFI_INVALID_PARAMETER;
  if (std::exchange(record->signalled, false)) return EFI_SUCCESS;
  if (ask_owner && record->Is(EVT_NOTIFY_WAIT)) Queue(*record);
  return EFI_NOT_READY;
}

uint64_t TimeAfter(uint64_t time, uint64_t delay) { return time + std::min(delay, UINT64_MAX - time); }

void Arm(EventRecord& record, uint64_t due) {
  timers.Remove(record);
  record.due = due;
  timers.InsertBefore(timers.FindIf([due](const EventRecord& other) { return other.due > due; }), record);
}

void FireTimers() {
  const uint64_t now = platform->Now();
  while (!timers.empty() && timers.First()->due <= now) {
    EventRecord& record = *timers.PopFront();
    Signal(record);
    if (record.period == 0) continue;
    // Periods that were missed are skipped, and the timer keeps its phase.
    Arm(record, TimeAfter(now, record.period - (now - record.due) % record.period));
  }
}

}  // namespace

EFI_STATUS CreateEvent(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void* context, EFI_EVENT* event) {
  return CreateEventEx(type, tpl, notify, context, nullptr, event);
}

EFI_STATUS CreateEventEx(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void* context, const EFI_GUID* group,
                         EFI_EVENT* event) {
  if (const EFI_GUID* implied = GroupOfType(type)) {
    if (group != nullptr) return EFI_INVALID_PARAMETER;
    return CreateEventEx(EVT_NOTIFY_SIGNAL, tpl, notify, context, implied, event);
  }
  if (event == nullptr || !IsValidType(type)) return EFI_INVALID_PARAMETER;
  const bool notifies = (type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0;
  if (notifies && (notify == nullptr || tpl <= TPL_APPLICATION || tpl > TPL_HIGH_LEVEL)) return EFI_INVALID_PARAMETER;

  Box<EventRecord> record = TRY(MakeBox<EventRecord>());
  record->type = type;
  record->tpl = tpl;
  record->function = notify;
  record->context = context;
  if (group != nullptr) record->group = *group;
  if (notifies && record->group == EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE) {
    record->listener = TRY(MakeRuntimeBox<runtime::AddressChangeListener>());
  }
  Register(*record);
  *event = record.Release()->id;
  return EFI_SUCCESS;
}

EFI_STATUS CloseEvent(EFI_EVENT event) {
  const Lock lock(TPL_HIGH_LEVEL);
  const auto record = Box<EventRecord>::Adopt(events.Find(event));
  if (!record) return EFI_INVALID_PARAMETER;
  events.Remove(*record);
  ForgetProtocolNotifies(event);
  return EFI_SUCCESS;
}

EFI_STATUS SignalEvent(EFI_EVENT event) {
  const Lock lock(TPL_HIGH_LEVEL);
  EventRecord* record = events.Find(event);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  Signal(*record);
  return EFI_SUCCESS;
}

EFI_STATUS CheckEvent(EFI_EVENT event) {
  const EFI_STATUS status = TakeSignal(event, true);
  return status == EFI_NOT_READY ? TakeSignal(event, false) : status;
}

EFI_STATUS WaitForEvent(size_t count, const EFI_EVENT* awaited, size_t* index) {
  if (CurrentTpl() != TPL_APPLICATION) return EFI_UNSUPPORTED;
  if (count == 0 || awaited == nullptr) return EFI_INVALID_PARAMETER;
  for (;; platform->WaitForInterrupt()) {
    for (size_t i = 0; i < count; ++i) {
      const EFI_STATUS status = CheckEvent(awaited[i]);
      if (status == EFI_NOT_READY) continue;
      if (index != nullptr) *index = i;
      return status;
    }
  }
}

EFI_STATUS SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, uint64_t trigger_time) {
  const Lock lock(TPL_HIGH_LEVEL);
  EventRecord* record = events.Find(event);
  if (record == nullptr || !record->Is(EVT_TIMER) || type > TimerRelative) return EFI_INVALID_PARAMETER;
  timers.Remove(*record);
  if (type == TimerCancel) return EFI_SUCCESS;
  record->period = type == TimerPeriodic ? std::max<uint64_t>(trigger_time, 1) : 0;
  Arm(*record, TimeAfter(platform->Now(), trigger_time));
  return EFI_SUCCESS;
}

bool IsEvent(EFI_EVENT event) {
  const Lock lock(TPL_HIGH_LEVEL);
  return events.Find(event) != nullptr;
}

void SignalGroup(const EFI_GUID& group) {
  const Lock lock(TPL_HIGH_LEVEL);
  for (EventRecord& member : group_members) {
    if (member.group == group) SignalOne(member);
  }
}

void HandleTimerInterrupt() { RunInterrupt(FireTimers); }

}  // namespace lumvo::firmware_core::dxe
