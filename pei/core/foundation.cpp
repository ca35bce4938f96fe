// The life of the PEI core, from the reset code's call to the DXE loader.
#include "pei/core/foundation.h"

#include "pei/core/dispatcher.h"
#include "pei/core/ffs_volume_ppi.h"
#include "pei/core/image_loader.h"
#include "pei/core/migration.h"
#include "pei/core/new_volumes.h"
#include "pei/core/platform_calls.h"
#include "pei/core/services_table.h"
#include "pei/core/volumes.h"
#include "uefi/ppi/dxe_ipl.h"
#include "uefi/ppi/markers.h"
#include "uefi/ppi/reset_stage.h"

namespace lumvo::pei::core {
namespace {

// PPIs and notifies may stand side by side in this list.
Result<void> AdoptResetStage(PeiFoundationRecord& record, const EFI_PEI_PPI_DESCRIPTOR* list) {
  for (bool last = false; !last; ++list) {
    if ((list->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) != 0) {
      const auto* notify = reinterpret_cast<const EFI_PEI_NOTIFY_DESCRIPTOR*>(list);
      TRY(record.ppis.AddNotifyDescriptors(record.heap, notify, Descriptors::kSingle));
    } else {
      TRY(record.ppis.AddPpiDescriptors(record.heap, list, Descriptors::kSingle));
    }
    last = (list->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0;
  }
  const auto* hob_data = record.ppis.Find<EFI_SEC_HOB_DATA_PPI>();
  EFI_HOB_GENERIC_HEADER* hobs = nullptr;
  if (hob_data != nullptr && !EFI_ERROR(hob_data->GetHobs(hob_data, &hobs))) record.heap.AppendHobs(hobs);
  return {};
}

Result<void> StartInTemporaryRam(PeiFoundationRecord& record, const EFI_SEC_PEI_HAND_OFF& hand_off,
                                 const EFI_PEI_PPI_DESCRIPTOR* list) {
  record.table = ServicesTemplate();
  record.Publish();
  record.heap.Start(hand_off.PeiTemporaryRamBase, hand_off.PeiTemporaryRamSize);
  WatchForSecurityPpi(record);
  InstallFfsVolumePpis(record);
  TRY(StartWithBootVolume(record, hand_off));
  InstallLoadFilePpi(record);
  ReportCoreStatus(record, EFI_PROGRESS_CODE, EFI_SW_PC_INIT);
  return list == nullptr ? EFI_SUCCESS : AdoptResetStage(record, list);
}

// Gives the PeiFoundationMain of the copy.
Result<PeiFoundationMainFunction> ReloadCore(PeiFoundationRecord& record) {
  const VolumeRecord* volume = nullptr;
  if (const auto* location = record.ppis.Find<EFI_PEI_CORE_FV_LOCATION_PPI>()) {
    volume = FindVolumeByHandle(record, static_cast<EFI_PEI_FV_HANDLE>(location->PeiCoreFvLocation));
  }
  const EFI_PEI_FILE_HANDLE file = NextFile(volume != nullptr ? *volume : record.volumes[0], EFI_FV_FILETYPE_PEI_CORE);
  if (file == nullptr) return EFI_NOT_FOUND;
  const uint64_t distance =
      reinterpret_cast<uintptr_t>(PeiFoundationMain) - reinterpret_cast<uintptr_t>(PeiFoundationEntry);
  const LoadedModule copy = TRY(LoadModuleImage(record, file, LoadMode::kShadow));
  return reinterpret_cast<PeiFoundationMainFunction>(copy.entry_point + distance);
}

Result<void> ArriveOnNewStack(PeiFoundationRecord& record) {
  FixMigratedRecord(record);
  record.Publish();
  record.position.Reentered = true;
  record.CoreEntryAfterMigration = record.heap.IsResuming() ? PeiFoundationMain : TRY(ReloadCore(record));
  return {};
}

void ContinueInPermanentMemory(PeiFoundationRecord& record, const PeiFoundationRecord& old_record) {
  record = old_record;
  record.table = ServicesTemplate();
  record.table.CpuIo = old_record.table.CpuIo;
  record.table.PciCfg = old_record.table.PciCfg;
  record.Publish();
  ReplaceFfsVolumePpis(record);
  InstallLoadFilePpi(record);
  if (const auto* ppi = record.ppis.Find<EFI_PEI_TEMPORARY_RAM_DONE_PPI>()) Ignore(ppi->TemporaryRamDone());
  Ignore(InstallMarkerPpi<EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI>());
  record.ppis.RunDispatchNotifies();
}

[[noreturn]] void CallDxeLoader(PeiFoundationRecord& record) {
  if (const auto* loader = record.ppis.Find<EFI_DXE_IPL_PPI>()) {
    Ignore(loader->Entry(loader, &record.services, &record.heap.Handoff()));
  } else {
    ReportCoreStatus(record, EFI_ERROR_CODE | EFI_ERROR_MAJOR, EFI_SW_PEI_CORE_EC_DXEIPL_NOT_FOUND);
  }
  StopMachine();
}

}  // namespace

void PeiFoundationMain(const EFI_SEC_PEI_HAND_OFF* hand_off, const EFI_PEI_PPI_DESCRIPTOR* list,
                       PeiFoundationRecord* old_record) {
  if (old_record != nullptr && old_record->CoreEntryAfterMigration == nullptr) {
    if (ArriveOnNewStack(*old_record)) old_record->CoreEntryAfterMigration(hand_off, list, old_record);
    StopMachine();
  }
  const EFI_SEC_PEI_HAND_OFF own_hand_off = *hand_off;  // The original lies in temporary RAM.
  PeiFoundationRecord record;
  if (old_record != nullptr) {
    ContinueInPermanentMemory(record, *old_record);
  } else if (!StartInTemporaryRam(record, own_hand_off, list)) {
    StopMachine();
  }
  DispatchModules(record, own_hand_off);
  CallDxeLoader(record);
}

void ReenterPeiFoundation(void* hand_off, void* old_record) {
  PeiFoundationMain(static_cast<const EFI_SEC_PEI_HAND_OFF*>(hand_off), nullptr,
                    static_cast<PeiFoundationRecord*>(old_record));
}

void PeiFoundationEntry(const EFI_SEC_PEI_HAND_OFF* hand_off, const EFI_PEI_PPI_DESCRIPTOR* list) {
  PeiFoundationMain(hand_off, list, nullptr);
}

}  // namespace lumvo::pei::core
