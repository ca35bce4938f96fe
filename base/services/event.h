// Owns an event.
#pragma once

#include <initializer_list>

#include "base/image/image.h"

namespace lumvo::inline base {

// Timers count in units of 100 ns.
constexpr uint64_t Microseconds(uint64_t count) { return count * 10; }
constexpr uint64_t Milliseconds(uint64_t count) { return Microseconds(count * 1000); }
constexpr uint64_t Seconds(uint64_t count) { return Milliseconds(count * 1000); }

// What an event calls: Notify::Of<&Terminal::Poll>(*this), or Notify::Of<&Function>().
struct Notify {
  template <auto kMethod, class Object>
  static constexpr Notify Of(Object& object) {
    return {[](EFI_EVENT, void* target) { (static_cast<Object*>(target)->*kMethod)(); }, &object};
  }

  template <auto kFunction>
  static constexpr Notify Of() {
    return {[](EFI_EVENT, void*) { kFunction(); }, nullptr};
  }

  EFI_EVENT_NOTIFY function = nullptr;
  void* context = nullptr;
};

class Event {
 public:
  constexpr Event() = default;
  constexpr Event(Event&& other) noexcept : event_(other.Release()) {}
  Event& operator=(Event&& other) noexcept {
    Close();
    event_ = other.Release();
    return *this;
  }
  ~Event() { Close(); }

  // The type is a set of EVT_ bits.
  static Result<Event> Create(uint32_t type = 0, EFI_TPL level = TPL_CALLBACK, Notify notify = {});
  static Result<Event> CreateInGroup(const EFI_GUID& group, EFI_TPL level, Notify notify);

  // A running timer; without a notify function it is only there to be waited for or checked.
  static Result<Event> CreateTimer(EFI_TIMER_DELAY kind, uint64_t delay, EFI_TPL level = TPL_CALLBACK,
                                   Notify notify = {});

  Result<void> SetTimer(EFI_TIMER_DELAY kind, uint64_t delay = 0) const;
  void Signal() const;

  // Whether the event was signalled; asking clears it.
  bool Check() const;

  void Close();

  // For an event that is to last as long as the machine.
  constexpr EFI_EVENT Release() { return std::exchange(event_, nullptr); }

  constexpr EFI_EVENT Get() const { return event_; }
  constexpr explicit operator bool() const { return event_ != nullptr; }

 private:
  EFI_EVENT event_ = nullptr;
};

// The index of the event that ended the wait.
Result<size_t> WaitForAny(std::initializer_list<EFI_EVENT> events);

Result<void> SignalEventGroup(const EFI_GUID& group);

// Notifies at TPL_CALLBACK whenever the protocol is installed, and once at the start for the instances that exist. The
// registration, which LocateProtocol takes, is stored before that first call.
Result<Event> CreateProtocolArrivalEvent(const EFI_GUID& protocol, Notify notify, void*& registration);

}  // namespace lumvo::inline base
