// All the state of the PEI core. It lives on the core's stack, since the core has no writable globals.
#pragma once

#include "base/formats/sections.h"
#include "pei/core/ppi_registry.h"
#include "pei/lib/services.h"
#include "uefi/ppi/firmware_volume.h"
#include "uefi/ppi/security.h"

namespace lumvo::pei::core {

// Only ever moves forward.
enum class PeimDispatchState : uint8_t { kWaiting, kDispatched, kRegisteredForShadow, kShadowed };

struct FileRecord {
  EFI_PEI_FILE_HANDLE handle;
  PeimDispatchState state;
};

struct VolumeRecord {
  const void* header;
  uint64_t size;
  const EFI_PEI_FIRMWARE_VOLUME_PPI* ppi;
  EFI_PEI_FV_HANDLE handle;
  uint32_t authentication;
  bool scanned;
  PoolList<FileRecord, 32> files;  // In the order of dispatch.
};

// A volume as it was announced; it stays pending while there is no PPI for its format.
struct PendingVolume {
  EFI_GUID format;
  const void* header;
  uint64_t size;
  uint32_t authentication;
};

// The latest encapsulation sections that were opened, so that none is unpacked twice.
struct SectionCache {
  struct Slot {
    const void* section;
    const uint8_t* data;
    size_t size;
    uint32_t authentication;
  };

  std::array<Slot, 16> slots;
  size_t next;
};

// Where the dispatcher is, so that it can go on from there after the move to permanent memory.
struct DispatchPosition {
  size_t volume;
  size_t file;
  size_t apriori_count;
  bool NeedsAnotherPass;
  bool DispatchedThisPass;
  bool Reentered;
};

struct PeiFoundationRecord;

using PeiFoundationMainFunction = void (*)(const EFI_SEC_PEI_HAND_OFF* hand_off, const EFI_PEI_PPI_DESCRIPTOR* list,
                                           PeiFoundationRecord* old_record);

struct PeiFoundationRecord {
  static constexpr uint64_t kSignature = "PeiC"_signature;

  // The record behind the pointer that modules are given, or behind the one in IdtServicesSlot.
  static PeiFoundationRecord& From(const EFI_PEI_SERVICES** services);
  static PeiFoundationRecord& Current();

  // Makes this the record that modules reach.
  void Publish();

  uint64_t signature = kSignature;
  const EFI_PEI_SERVICES* services = nullptr;
  EFI_PEI_SERVICES table{};
  HobHeap heap;
  PpiRegistry ppis;
  PoolList<VolumeRecord, 8> volumes;
  PoolList<PendingVolume, 8> pending_volumes;
  size_t announcement_depth = 0;
  SectionCache sections{};
  DispatchPosition position{};
  FileRecord* entered_file = nullptr;  // While the dispatcher is in a module's entry point.
  const EFI_PEI_SECURITY2_PPI* security = nullptr;
  const EFI_PEI_PPI_DESCRIPTOR* load_file = nullptr;
  MigratedRanges migrated;
  PeiFoundationMainFunction CoreEntryAfterMigration = nullptr;
};

}  // namespace lumvo::pei::core
