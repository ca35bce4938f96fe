// Reads "etc/e820", "etc/hardware-info" and the memory sizes in CMOS.
#include "pei/platform/host_memory.h"

#include <algorithm>

#include "base/machine/chipset.h"
#include "base/machine/cmos.h"

namespace lumvo::pei::platform {
namespace {

// Both sizes are little-endian counts of units.
constexpr uint8_t kCmosLowMemory[] = {0x34, 0x35};
constexpr uint8_t kCmosHighMemory[] = {0x5B, 0x5C, 0x5D};
constexpr uint64_t kCmosUnit = 64 * kKiB;
constexpr uint64_t kCmosUncountedMemory = 16 * kMiB;

// Low RAM ends below the PCI Express window, the lowest range where this firmware puts devices, flash included. QEMU
// never gives a machine more; a host that says otherwise would have us place our memory over registers.
constexpr uint64_t kLowRamLimit = kPciExpressWindowBase;

struct HardwareInfoHeader {
  static constexpr uint64_t kHostBridge = 1;

  uint64_t type;
  uint64_t size;
};

struct HostBridgeInfo {
  static constexpr uint32_t kCombinesPrefetchable = Bit(2);

  uint64_t version;
  uint64_t unused1;
  uint32_t flags;
  uint8_t unused2[0x34];
  Window window;
  Window prefetchable_window;
  uint8_t unused3[0x10];
};
static_assert(sizeof(HostBridgeInfo) == 120 && offsetof(HostBridgeInfo, window) == 0x48);

uint64_t ReadCmosSize(std::span<const uint8_t> registers) {
  uint64_t units = 0;
  std::ranges::transform(registers, MutableBytesOf(units).begin(), ReadCmosRegister);
  return units * kCmosUnit;
}

uint64_t EndOfUsedWindow(const Window& window) {
  return window.base != UINT64_MAX && window.size != 0 ? window.End() : 0;
}

Result<uint64_t> ReadHostBridgeEnd(const FwCfg& fw_cfg, size_t size) {
  if (size == 0) return EFI_INVALID_PARAMETER;
  HostBridgeInfo info{};
  TRY(fw_cfg.Read(MutableBytesOf(info).first(size)));
  if (info.version != 0) return EFI_INCOMPATIBLE_VERSION;
  const bool combined = (info.flags & HostBridgeInfo::kCombinesPrefetchable) != 0;
  return std::max(EndOfUsedWindow(info.window), combined ? EndOfUsedWindow(info.prefetchable_window) : 0);
}

}  // namespace

Result<void> ForEachE820Entry(const FwCfg& fw_cfg, FunctionView<void(const E820Entry&)> visit) {
  const uint32_t size = TRY(fw_cfg.Open("etc/e820"));
  if (size % sizeof(E820Entry) != 0) return EFI_PROTOCOL_ERROR;
  for (size_t left = size / sizeof(E820Entry); left > 0; --left) visit(TRY(fw_cfg.Read<E820Entry>()));
  return {};
}

// Only RAM that continues the run from address 0 counts, so a gap in the list is never taken for RAM. QEMU lists its
// entries in order.
uint32_t ReadLowMemorySize(const FwCfg& fw_cfg) {
  uint64_t size = 0;
  const auto listed = ForEachE820Entry(fw_cfg, [&size](const E820Entry& entry) {
    const uint64_t end = entry.Range().End();
    if (entry.type == E820Entry::kRam && entry.base <= size && end < k4GiB) size = std::max(size, end);
  });
  if (!listed || size == 0) size = ReadCmosSize(kCmosLowMemory) + kCmosUncountedMemory;
  return static_cast<uint32_t>(std::min(size, kLowRamLimit));
}

uint64_t ReadMemoryEnd(const FwCfg& fw_cfg) {
  uint64_t end = k4GiB;
  const auto listed = ForEachE820Entry(fw_cfg, [&end](const E820Entry& entry) {
    if (entry.type == E820Entry::kRam) end = std::max(end, entry.Range().End());
  });
  return listed ? end : k4GiB + ReadCmosHighMemory();
}

uint64_t ReadCmosHighMemory() { return ReadCmosSize(kCmosHighMemory); }

Result<uint64_t> ReadHardwareInfo(const FwCfg& fw_cfg) {
  uint64_t end = 0;
  for (uint64_t left = TRY(fw_cfg.Open("etc/hardware-info")); left >= sizeof(HardwareInfoHeader);) {
    const auto header = TRY(fw_cfg.Read<HardwareInfoHeader>());
    left -= sizeof(header);
    if (header.size > left) break;
    left -= header.size;
    if (header.type == HardwareInfoHeader::kHostBridge && header.size <= sizeof(HostBridgeInfo)) {
      end = std::max(end, TRY(ReadHostBridgeEnd(fw_cfg, header.size)));
    } else {
      TRY(fw_cfg.Skip(header.size));
    }
  }
  if (end == 0) return EFI_NOT_FOUND;
  return end;
}

}  // namespace lumvo::pei::platform
