// The iSCSI Boot Firmware Table, which tells the operating system's initiator the sessions that the firmware booted
// over: the initiator, then a card and a target for each attempt that holds a path, the boot-selected one first.
// Building it is a pure function of the attempts; publishing it replaces the table of the last build.
#pragma once

#include <span>
#include <string_view>

#include "base/containers/vector.h"
#include "network/iscsi/attempts.h"

namespace lumvo::network::iscsi {

inline constexpr uint32_t kBootTableSignature = "iBFT"_signature;
inline constexpr size_t kBootTableSize = 2048;

inline constexpr size_t kControlOffset = 48;
inline constexpr size_t kInitiatorLength = 74;
inline constexpr size_t kNicLength = 102;
inline constexpr size_t kTargetLength = 54;
// From the initiator to the first card, from a card to its target, and from one pair to the next.
inline constexpr size_t kInitiatorToNic = 80;
inline constexpr size_t kNicToTarget = 104;
inline constexpr size_t kPairStride = 160;

// One attempt as the table reports it, with the card it runs on.
struct BootTablePath {
  const IscsiAttemptRecord* attempt;
  const IscsiNicRecord* nic;
};

struct BootTableIdentity {
  char oem_id[6];
  uint64_t oem_table_id;
};

// The attempts to report, in their order: the boot-selected one, then the others of the list that hold a path,
// leaving out disabled ones, Kerberos ones and, with MPIO, those not enabled for it.
Result<Vector<BootTablePath>> SelectBootTablePaths(IscsiDriverState& state);

// The table, 2048 bytes unless its strings need more room, summing to 0.
Result<Buffer> BuildIscsiBootTable(std::string_view initiator_name, std::span<const BootTablePath> paths,
                                   const BootTableIdentity& identity);

// Uninstalls the table published last and publishes the current one, when there is anything to report and ACPI is
// there to take it.
Result<void> InstallIscsiBootTable(IscsiDriverState& state);

}  // namespace lumvo::network::iscsi
