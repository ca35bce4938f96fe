// The window first goes just above memory. If the processor's width can be believed, it then grows to the top eighth of
// the address space; if not, the width is what memory and the window need.
#include "pei/platform/address_space.h"

#include <algorithm>

#include "base/machine/guest.h"
#include "base/machine/processor.h"
#include "pei/lib/pcd.h"
#include "pei/platform/host_memory.h"

namespace lumvo::pei::platform {
namespace {

constexpr size_t kOptionBufferSize = 23;
constexpr unsigned kNarrowTdxAddressBits = 48;
constexpr unsigned kWideTdxAddressBits = 52;

struct AddressSpace {
  uint64_t end = 0;
  unsigned bits = 0;
  Window pci64;
};

std::optional<uint64_t> ReadWindowSizeOption(const FwCfg& fw_cfg) {
  char buffer[kOptionBufferSize];
  const auto text = fw_cfg.ReadTextFile("opt/lumvo/X-PciMmio64Mb", buffer);
  if (!text) return std::nullopt;
  AsciiText line = StripTrailingNewline(*text);
  return ParseWindowSize(TakeField(line, '\0'));
}

void PlaceWindowAboveMemory(AddressSpace& space, const FwCfg& fw_cfg) {
  if (const auto end = ReadHardwareInfo(fw_cfg)) {
    space.end = *end;
    return;
  }
  space.end = ReadMemoryEnd(fw_cfg);
  space.pci64.size = ReadWindowSizeOption(fw_cfg).value_or(space.pci64.size);
  if (space.pci64.size == 0) return;
  // Memory that may be plugged in later lies below this.
  const uint64_t memory_end = fw_cfg.ReadFileAs<uint64_t>("etc/reserved-memory-end").value_or(space.end);
  space.pci64 = PlaceWindowAbove(memory_end, space.pci64.size);
  space.end = space.pci64.End();
}

bool TakeProcessorWidth(AddressSpace& space, bool doubt_small_widths) {
  const CpuidText vendor(QueryCpuid(kCpuidVendor));
  const auto bits = DetectAddressWidth({vendor.View(), ProcessorAddressBits(), HasGigabytePages()}, doubt_small_widths);
  if (!bits) return false;
  space.bits = *bits;
  space.end = Bit(*bits);
  return true;
}

void WidenWindow(AddressSpace& space, const FwCfg& fw_cfg) {
  const auto widened = WidenToTopEighth(space.pci64, space.bits);
  if (!widened) return;
  space.pci64 = *widened;
  Ignore(ForEachE820Entry(fw_cfg, [&space](const E820Entry& entry) {
    space.pci64 = MovePci64WindowBelowEntry(space.pci64, entry.Range());
  }));
}

unsigned AddressBitsNeeded(uint64_t end) {
  if (!IsTdxGuest()) return AddressBitsFor(end);
  return ReadTdxSharedBitMask() == Bit(kNarrowTdxAddressBits - 1) ? kNarrowTdxAddressBits : kWideTdxAddressBits;
}

// A host whose memory runs on beyond what the processor addresses leaves the window no room. It stays off, as does any
// range that finds none, rather than decode where nothing can reach it.
void KeepWindowWithinReach(AddressSpace& space) {
  if (space.pci64.End() <= Bit(space.bits)) return;
  space.pci64 = {};
  space.end = std::min(space.end, Bit(space.bits));
}

}  // namespace

void SizeAddressSpace(PlatformStateHob& state, const FwCfg& fw_cfg) {
  AddressSpace space{.pci64 = {.size = state.Pci64Size}};
  if (HasHostBridge(state)) {
    PlaceWindowAboveMemory(space, fw_cfg);
    if (TakeProcessorWidth(space, true)) {
      WidenWindow(space, fw_cfg);
    } else {
      space.bits = AddressBitsNeeded(space.end);
    }
    KeepWindowWithinReach(space);
  } else {
    TakeProcessorWidth(space, false);
  }
  state.AddressSpaceEnd = space.end;
  state.PhysicalAddressBits = static_cast<uint8_t>(space.bits);
  state.Pci64Base = space.pci64.base;
  state.Pci64Size = space.pci64.size;

  if (IsResuming(state)) return;
  if (space.pci64.size != 0) StorePcd(kPcdPci64Base, space.pci64.base);
  StorePcd(kPcdPci64Size, space.pci64.size);
}

}  // namespace lumvo::pei::platform
