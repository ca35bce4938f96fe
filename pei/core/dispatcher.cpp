// The dispatch loop.
#include "pei/core/dispatcher.h"

#include <algorithm>

#include "base/memory/byte_reader.h"
#include "pei/core/ffs_volume_ppi.h"
#include "pei/core/image_loader.h"
#include "pei/core/migration.h"
#include "pei/core/new_volumes.h"
#include "pei/core/platform_calls.h"
#include "pei/core/volumes.h"

namespace lumvo::pei::core {
namespace {

using enum PeimDispatchState;

Result<Bytes> AprioriNames(PeiFoundationRecord& record, VolumeRecord volume) {
  EFI_PEI_FILE_HANDLE file = nullptr;
  TRY(volume.ppi->FindFileByName(volume.ppi, &PEI_APRIORI_FILE_NAME_GUID, &volume.handle, &file));
  return TRY(FindSection(record, file, EFI_SECTION_RAW)).data;
}

// Moves the named files to the front, in that order, and says how many they are.
size_t PutFirst(PeiFoundationRecord& record, std::span<FileRecord> files, Bytes names) {
  auto rest = files.begin();
  for (ByteReader reader(names); const auto name = reader.Read<EFI_GUID>();) {
    const auto found = std::find_if(rest, files.end(), [&](const FileRecord& file) {
      const auto info = InfoOfFile(record, file.handle);
      return info && info->FileName == *name;
    });
    if (found == files.end()) continue;
    const FileRecord named = *found;
    std::copy_backward(rest, found, found + 1);
    *rest++ = named;
  }
  return rest - files.begin();
}

void ScanVolume(PeiFoundationRecord& record, size_t index) {
  VolumeRecord volume = record.volumes[index];
  for (EFI_PEI_FILE_HANDLE file = nullptr; (file = NextFile(volume, AnyDispatchableFileType, file));) {
    volume.files.Append(record.heap, {file, kWaiting});
  }
  if (volume.files.count != 0) {
    record.position.apriori_count =
        PutFirst(record, volume.files.View(), AprioriNames(record, volume).value_or(Bytes()));
  }
  record.volumes[index].files = volume.files;
  record.volumes[index].scanned = true;
}

void Enter(PeiFoundationRecord& record, FileRecord& file, PeimDispatchState state, EFI_PHYSICAL_ADDRESS entry_point) {
  file.state = state;
  record.entered_file = &file;
  Ignore(reinterpret_cast<EFI_PEIM_ENTRY_POINT2>(entry_point)(file.handle, &record.services));
  record.entered_file = nullptr;
}

bool WaitsForShadow(const PeiFoundationRecord& record, const FileRecord& file) {
  return file.state == kRegisteredForShadow && record.heap.MemoryInUse && !record.heap.IsResuming();
}

void ShadowRegisteredModules(PeiFoundationRecord& record) {
  for (size_t index = 0; index < record.volumes.count; ++index) {
    for (FileRecord& file : record.volumes[index].files.View()) {
      if (!WaitsForShadow(record, file)) continue;
      if (const auto module = LoadModuleImage(record, file.handle, LoadMode::kShadow)) {
        Enter(record, file, kShadowed, module->entry_point);
      }
      record.ppis.RunDispatchNotifies();
    }
  }
}

void DispatchNestedVolume(PeiFoundationRecord& record, FileRecord& file) {
  DispatchPosition& position = record.position;
  if (ProcessVolumeImageFile(record, record.volumes[position.volume], file.handle)) {
    file.state = kDispatched;
    position.DispatchedThisPass = true;
  } else {
    position.NeedsAnotherPass = true;
  }
}

// Gives the entry point, or 0 when the file cannot be loaded.
EFI_PHYSICAL_ADDRESS DispatchModule(PeiFoundationRecord& record, FileRecord& file) {
  DispatchPosition& position = record.position;
  const auto module = LoadModuleImage(record, file.handle, LoadMode::kNormal);
  if (!module) return 0;
  ReportPeimStatus(record, EFI_SW_PC_INIT_BEGIN, file.handle);
  if (CheckFileAuthentication(record, module->authentication, file.handle, record.volumes[position.volume].handle)) {
    Enter(record, file, kDispatched, module->entry_point);
    position.DispatchedThisPass = true;
  } else {
    position.NeedsAnotherPass = true;
  }
  ReportPeimStatus(record, EFI_SW_PC_INIT_END, file.handle);
  return module->entry_point;
}

void DispatchFile(PeiFoundationRecord& record, const EFI_SEC_PEI_HAND_OFF& hand_off, FileRecord& file) {
  const auto info = InfoOfFile(record, file.handle);
  EFI_PHYSICAL_ADDRESS entry_point = 0;
  if (info && info->FileType == EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
    DispatchNestedVolume(record, file);
  } else {
    entry_point = DispatchModule(record, file);
  }
  SwitchToPermanentMemory(hand_off, record);
  record.ppis.RunDispatchNotifies();
  SwitchToPermanentMemory(hand_off, record);

  // It has run from permanent memory already, so there is nothing to load.
  if (!WaitsForShadow(record, file)) return;
  Enter(record, file, kShadowed, entry_point);
  record.ppis.RunDispatchNotifies();
}

void DispatchVolume(PeiFoundationRecord& record, const EFI_SEC_PEI_HAND_OFF& hand_off) {
  DispatchPosition& position = record.position;
  if (!record.volumes[position.volume].scanned) ScanVolume(record, position.volume);
  for (const auto files = record.volumes[position.volume].files.View(); position.file < files.size(); ++position.file) {
    FileRecord& file = files[position.file];
    if (file.state != kWaiting) continue;
    if (position.file < position.apriori_count || EvaluatePeiDepex(record, file.handle)) {
      DispatchFile(record, hand_off, file);
    } else {
      position.NeedsAnotherPass = true;
    }
  }
  position.file = 0;
  position.apriori_count = 0;
}

}  // namespace

void DispatchModules(PeiFoundationRecord& record, const EFI_SEC_PEI_HAND_OFF& hand_off) {
  ShadowRegisteredModules(record);
  DispatchPosition& position = record.position;
  do {
    if (!std::exchange(position.Reentered, false)) position.NeedsAnotherPass = position.DispatchedThisPass = false;
    for (; position.volume < record.volumes.count; ++position.volume) DispatchVolume(record, hand_off);
    position.volume = 0;
  } while (position.NeedsAnotherPass && position.DispatchedThisPass);
}

Result<void> RegisterForShadow(PeiFoundationRecord& record, EFI_PEI_FILE_HANDLE file) {
  if (record.entered_file == nullptr || record.entered_file->handle != file) return EFI_NOT_FOUND;
  if (record.entered_file->state >= kRegisteredForShadow) return EFI_ALREADY_STARTED;
  record.entered_file->state = kRegisteredForShadow;
  return {};
}

}  // namespace lumvo::pei::core
