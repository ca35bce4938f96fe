// Bring-up on whatever the host puts in its files. The input is two bytes that choose the machine, then records of a
// file's number, a length and the contents.
#include <algorithm>

#include "base/machine/processor.h"
#include "base/memory/byte_reader.h"
#include "pei/lib/hobs.h"
#include "pei/platform/bring_up.h"
#include "pei/platform/host_memory.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/pei/fake_pei.h"
#include "tests/support/pei/fake_qemu.h"
#include "uefi/lumvo/platform_state.h"

using namespace lumvo;
using namespace lumvo::tests;

namespace {

constexpr uint16_t kBridges[] = {kHostBridgeQ35, kHostBridgeI440fx, kNoHostBridge};
constexpr const char* kFiles[] = {
    "etc/e820", "etc/hardware-info",       "etc/reserved-memory-end", "etc/system-states",
    "etc/fdt",  "etc/msr_feature_control", "opt/lumvo/X-PciMmio64Mb", "opt/lumvo/PcdSetNxForStack"};

using pei::platform::E820Entry;

// The fake machine has RAM below 4 GiB only where GuestMemory maps it, so its host lists no more than that. (What the
// firmware makes of a list beyond the RAM of a real machine is tested on its own.)
void KeepWithinGuestRam(std::vector<uint8_t>& e820) {
  for (size_t offset = 0; offset + sizeof(E820Entry) <= e820.size(); offset += sizeof(E820Entry)) {
    auto entry = Load<E820Entry>(Bytes(e820).subspan(offset));
    const uint64_t end = GuestMemory::kRam.End();
    if (entry.type == E820Entry::kRam && entry.base < pei::platform::k4GiB) {
      entry.length = std::min(entry.length, end - std::min(entry.base, end));
    }
    Store(e820, offset, entry);
  }
}

Result<void> Configure(FakeQemu& qemu, ByteReader reader) {
  qemu.SetHostBridge(kBridges[TRY(reader.Read<uint8_t>()) % std::size(kBridges)]);
  const uint8_t processor = TRY(reader.Read<uint8_t>());
  qemu.SetProcessor("GenuineIntel", 36 + processor % 16, (processor & 0x10) != 0);
  qemu.fw_cfg.offers_dma = (processor & 0x20) != 0;
  while (true) {
    const std::string name = kFiles[TRY(reader.Read<uint8_t>()) % std::size(kFiles)];
    const Bytes taken = TRY(reader.Take(TRY(reader.Read<uint8_t>())));
    std::vector<uint8_t> contents(taken.begin(), taken.end());
    if (name == "etc/e820") KeepWithinGuestRam(contents);
    qemu.fw_cfg.SetFile(name, contents);
  }
}

}  // namespace

FUZZ(input) {
  FakeQemu qemu;
  FakePei core;
  Ignore(Configure(qemu, ByteReader(input)));
  try {
    Ignore(pei::platform::VmPlatformEntry());
  } catch (const MachineStopped&) {
    return;
  }
  const PlatformStateHob state = *pei::FindGuidHob<PlatformStateHob>();
  Require(core.memory.base >= kDxeVolumeArea.End() && core.memory.End() <= state.RamBelow4G);
  Require(state.UncachedWindowBase >= state.RamBelow4G);
  Require(state.PhysicalAddressBits >= 36 && state.PhysicalAddressBits <= 52);
  Require(state.AddressSpaceEnd <= Bit(state.PhysicalAddressBits));
  Require(state.Pci64Size == 0 || state.Pci64Base + state.Pci64Size <= state.AddressSpaceEnd);
  // Whatever the host says of memory, devices that the processor can reach are never cached.
  constexpr uint8_t kUncacheable = 0;
  if (state.UncachedWindowSize != 0) {
    Require(qemu.CacheTypeAt(state.UncachedWindowBase) == kUncacheable);
    Require(qemu.CacheTypeAt(state.UncachedWindowBase + state.UncachedWindowSize - 1) == kUncacheable);
  }
  const uint64_t reach = Bit(ProcessorAddressBits());
  if (state.Pci64Size != 0 && state.Pci64Base >= 4 * kGiB && state.Pci64Base < reach &&
      state.Pci64Size <= reach - state.Pci64Base) {
    Require(qemu.CacheTypeAt(state.Pci64Base) == kUncacheable);
    Require(qemu.CacheTypeAt(state.Pci64Base + state.Pci64Size - 1) == kUncacheable);
  }
}
