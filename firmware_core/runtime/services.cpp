// Fills in the runtime services table, and keeps the monotonic count.
#include "firmware_core/runtime/services.h"

#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "base/services/table_crc.h"
#include "firmware_core/runtime/clock.h"
#include "firmware_core/runtime/phase.h"
#include "firmware_core/runtime/reset.h"
#include "firmware_core/runtime/variables.h"
#include "uefi/protocol/other_guids.h"

namespace lumvo::firmware_core::runtime {
namespace {

constexpr CHAR16 kHighCountVariable[] = u"MonotonicCount";
constexpr unsigned kLowCountBits = 32;

// The high half goes up when the count is first used after a reset, so that a boot which never asks writes no flash.
constinit uint64_t last_count = 0;

Result<void> GetNextHighMonotonicCount(uint32_t& high_count) {
  const Exclusion exclusion;
  uint32_t next = 0;
  ReadOwnVariable(kHighCountVariable, MutableBytesOf(next));
  ++next;
  if (!WriteOwnVariable(kHighCountVariable, BytesOf(next))) return EFI_DEVICE_ERROR;
  high_count = next;
  last_count = uint64_t{next} << kLowCountBits;
  return {};
}

Result<void> GetNextMonotonicCount(uint64_t& count) {
  const Exclusion exclusion;
  if (uint32_t high_count = 0; last_count == 0 || static_cast<uint32_t>(last_count) == UINT32_MAX) {
    TRY(GetNextHighMonotonicCount(high_count));
  }
  count = ++last_count;
  return {};
}

}  // namespace

Result<void> InstallRuntimeServices(const Board& board) {
  TRY(FollowBootPhase());
  TRY(OpenVariables(board.flash, board.store_copy));
  UsePowerManagementBlock(board.power_management_block);

  RuntimeServices() = {
      .Hdr = RuntimeServices().Hdr,
      .GetTime = GetTime,
      .SetTime = SetTime,
      .GetWakeupTime = kUnsupported,
      .SetWakeupTime = kUnsupported,
      .SetVirtualAddressMap = SetVirtualAddressMap,
      .ConvertPointer = ConvertPointer,
      .GetVariable = GetVariable,
      .GetNextVariableName = GetNextVariableName,
      .SetVariable = SetVariable,
      .GetNextHighMonotonicCount = Function<GetNextHighMonotonicCount>,
      .ResetSystem = ResetSystem,
      .UpdateCapsule = kUnsupported,
      .QueryCapsuleCapabilities = kUnsupported,
      .QueryVariableInfo = QueryVariableInfo,
  };
  BootServices().GetNextMonotonicCount = Function<GetNextMonotonicCount>;
  UpdateTableCrc(RuntimeServices().Hdr);
  UpdateTableCrc(BootServices().Hdr);
  // Drivers that stamp what they write wait for it, as a sign that the time services are there.
  return InstallForGood(nullptr, {{EFI_REAL_TIME_CLOCK_ARCH_PROTOCOL_GUID, nullptr}}).Status();
}

}  // namespace lumvo::firmware_core::runtime
