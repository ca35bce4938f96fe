// Fills the gates, and decides who gets an exception: an external handler, an earlier owner, or the dump.
#include "base/machine/exceptions.h"

#include <algorithm>
#include <span>

#include "base/machine/exception_dump.h"
#include "base/machine/hardware.h"
#include "base/machine/local_apic.h"
#include "base/memory/bytes.h"

namespace lumvo::inline base {
namespace {

constexpr uint64_t kInterruptFlag = Bit(9);

std::span<InterruptGate> ExceptionGates() {
  const hardware::DescriptorTable idt = hardware::ReadIdtRegister();
  return {PointerAt<InterruptGate>(idt.base), std::min((idt.limit + 1) / sizeof(InterruptGate), kExceptionCount)};
}

Result<void> ApplyHandoff(ExceptionHandlerData& data, const EFI_VECTOR_HANDOFF_INFO* info) {
  for (; info != nullptr && info->Attribute != EFI_VECTOR_HANDOFF_LAST_ENTRY; ++info) {
    if (info->Attribute > EFI_VECTOR_HANDOFF_HOOK_AFTER) return EFI_INVALID_PARAMETER;
    if (info->VectorNumber < kExceptionCount) data.reserved[info->VectorNumber].attribute = info->Attribute;
  }
  return {};
}

// A hook-after exception comes twice: from the processor, and when the earlier owner has returned into our stub. Says
// whether this is the first time.
bool EnterHookAfter(ReservedVector& record, EFI_SYSTEM_CONTEXT_X64& context) {
  const uint32_t apic_id = ReadApicIdentifier();
  while (!record.lock.TryAcquire()) {
    if (record.owner_apic_id != apic_id) {
      hardware::Pause();
      continue;
    }
    const auto& saved = record.interrupted;
    context.Ss = saved.ss;
    context.Rsp = saved.rsp;
    context.Rflags = saved.rflags;
    context.Cs = saved.cs;
    context.Rip = saved.rip;
    context.ExceptionData = saved.exception_data;
    record.owner_apic_id = UINT32_MAX;
    record.lock.Release();
    return false;
  }
  record.owner_apic_id = apic_id;
  record.interrupted = {context.Ss, context.Rsp, context.Rflags, context.Cs, context.Rip, context.ExceptionData};
  context.Rip = AddressOf(&record.hook_after_stub);
  context.Rflags &= ~kInterruptFlag;
  return true;
}

}  // namespace

InterruptGate InterruptGate::To(uint64_t handler) {
  return {.offset_low = static_cast<uint16_t>(handler),
          .selector = hardware::ReadCodeSelector(),
          .type = kPresentInterruptGate,
          .offset_middle = static_cast<uint16_t>(handler >> 16),
          .offset_high = static_cast<uint32_t>(handler >> 32)};
}

bool SpinLock::TryAcquire() {
  uint64_t expected = kFree;
  return __atomic_compare_exchange_n(&state_, &expected, kHeld, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

void SpinLock::Acquire() {
  while (!TryAcquire()) hardware::Pause();
}

void SpinLock::Release() { __atomic_store_n(&state_, kFree, __ATOMIC_RELEASE); }

Result<void> InstallExceptionHandlers(ExceptionHandlerData& data, const EFI_VECTOR_HANDOFF_INFO* handoff) {
  TRY(ApplyHandoff(data, handoff));
  const std::span<InterruptGate> gates = ExceptionGates();
  const hardware::ExceptionEntries entries = hardware::LocateExceptionEntries();
  data.handled_count = gates.size();
  for (size_t index = 0; index < data.handled_count; ++index) {
    const auto vector = static_cast<uint8_t>(index);
    ReservedVector& record = data.reserved[vector];
    record.previous_handler = gates[vector].Handler();
    record.hook_after_stub = {.vector = vector, .target = entries.hook_after};
    data.entries[vector] = {{.vector = vector, .target = entries.common}, &data};
    gates[vector].selector = hardware::ReadCodeSelector();
    if (record.attribute != EFI_VECTOR_HANDOFF_DO_NOT_HOOK || vector == 0) {
      gates[vector] = InterruptGate::To(AddressOf(&data.entries[vector]));
    }
  }
  return {};
}

uint64_t HandleCpuException(uint8_t vector, EFI_SYSTEM_CONTEXT_X64* context) {
  if (vector >= kExceptionCount) return 0;
  ExceptionHandlerData& data = *PointerAt<ExceptionHandlerData::Entry>(ExceptionGates().front().Handler())->data;
  if (data.external[vector] != nullptr && data.external[vector](vector, *context)) return 0;

  ReservedVector& record = data.reserved[vector];
  // Only vector 0 comes here against its owner's wish, because its gate leads to the data.
  if (record.attribute == EFI_VECTOR_HANDOFF_DO_NOT_HOOK) return record.previous_handler;
  if (record.attribute == EFI_VECTOR_HANDOFF_HOOK_AFTER && EnterHookAfter(record, *context)) {
    return record.previous_handler;
  }

  data.display_lock.Acquire();
  DumpCpuContext(vector, *context);
  data.display_lock.Release();
  if (record.attribute != EFI_VECTOR_HANDOFF_HOOK_BEFORE) hardware::SpinForever();
  return record.previous_handler;
}

}  // namespace lumvo::inline base
