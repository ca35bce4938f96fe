// Handlers for the processor's exceptions, for the PEI phase and the DXE core alike. One that nothing else deals with
// is dumped on COM1, and the processor stops.
#pragma once

#include <array>

#include "base/memory/sizes.h"
#include "base/result/result.h"
#include "uefi/ppi/vector_handoff.h"
#include "uefi/system_context.h"

namespace lumvo::inline base {

inline constexpr size_t kExceptionCount = 32;
inline constexpr uint8_t kInvalidOpcodeVector = 6;
inline constexpr uint8_t kGeneralProtectionVector = 13;
inline constexpr uint8_t kPageFaultVector = 14;
inline constexpr uint8_t kVirtualizationVector = 20;
inline constexpr uint8_t kVmmCommunicationVector = 29;

constexpr bool HasErrorCode(uint8_t vector) {
  constexpr uint64_t kErrorCodeVectors = 0x20227D00;
  return vector < kExceptionCount && (kErrorCodeVectors & Bit(vector)) != 0;
}

struct InterruptGate {
  static constexpr uint8_t kPresentInterruptGate = 0x8E;

  // In the current code segment.
  static InterruptGate To(uint64_t handler);
  uint64_t Handler() const { return uint64_t{offset_high} << 32 | uint64_t{offset_middle} << 16 | offset_low; }

  uint16_t offset_low;
  uint16_t selector;
  uint8_t stack;
  uint8_t type;
  uint16_t offset_middle;
  uint32_t offset_high;
  uint32_t reserved;
};
static_assert(sizeof(InterruptGate) == 16);

class SpinLock {
 public:
  bool TryAcquire();
  void Acquire();
  void Release();

 private:
  static constexpr uint64_t kFree = 1;
  static constexpr uint64_t kHeld = 2;

  uint64_t state_ = kFree;
};

// Code that pushes a vector's number and jumps to `target`.
struct [[gnu::packed]] EntryStub {
  uint8_t push_byte = 0x6A;
  uint8_t vector = 0;
  uint8_t jump_through_next[6] = {0xFF, 0x25};
  uint64_t target = 0;
  uint8_t padding[8] = {};
};
static_assert(sizeof(EntryStub) == 0x18);

// What is kept for a vector that had an owner before us.
struct ReservedVector {
  static constexpr uint32_t kNotReserved = 0xFFFFFFFF;

  SpinLock lock;
  uint32_t owner_apic_id = UINT32_MAX;
  uint32_t attribute = kNotReserved;
  uint64_t previous_handler = 0;
  EntryStub hook_after_stub;
  struct {
    uint64_t ss, rsp, rflags, cs, rip, exception_data;
  } interrupted{};
};
static_assert(sizeof(ReservedVector) == 96);

// Says whether the interrupted code can go on. If not, it may have changed the exception into another.
using ExternalExceptionHandler = bool (*)(uint8_t& vector, EFI_SYSTEM_CONTEXT_X64& context);

// Found through vector 0's gate, so that the handlers need no global variable. It holds code: it must stay where it is,
// in memory that may be executed.
struct ExceptionHandlerData {
  struct Entry {
    EntryStub stub;
    ExceptionHandlerData* data = nullptr;
  };

  std::array<Entry, kExceptionCount> entries;
  size_t handled_count = 0;
  SpinLock display_lock;
  std::array<ReservedVector, kExceptionCount> reserved;
  std::array<ExternalExceptionHandler, kExceptionCount> external{};
};

// Points the first gates of the loaded IDT at the handlers. EFI_INVALID_PARAMETER, with the IDT as it was, for hand-off
// information with an unknown attribute.
Result<void> InstallExceptionHandlers(ExceptionHandlerData& data, const EFI_VECTOR_HANDOFF_INFO* handoff = nullptr);

// Called by the common entry. Gives the handler to go on in, or 0 to return to the context.
extern "C" uint64_t HandleCpuException(uint8_t vector, EFI_SYSTEM_CONTEXT_X64* context);

}  // namespace lumvo::inline base
