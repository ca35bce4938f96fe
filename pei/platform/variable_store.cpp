// The host can write anything into the variable flash, so it is checked before it becomes the firmware's own memory.
#include "pei/platform/variable_store.h"

#include <algorithm>

#include "base/memory/byte_reader.h"
#include "base/memory/sizes.h"
#include "pei/lib/pcd.h"
#include "uefi/lumvo/fixed_areas.h"
#include "uefi/lumvo/variable_store.h"

namespace lumvo::pei::platform {
namespace {

using enum StoredVariableState;

constexpr StoredVariableState kKnownStates[] = {kHeaderWritten, kAdded, kBeingReplaced, kDeleted, kReplaced};

Result<void> Require(bool condition) { return condition ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED; }

// Most of the store is erased, so this goes by words.
bool IsErased(Bytes bytes) {
  for (; bytes.size() >= sizeof(uint64_t); bytes = bytes.subspan(sizeof(uint64_t))) {
    if (Load<uint64_t>(bytes) != UINT64_MAX) return false;
  }
  return std::ranges::all_of(bytes, [](uint8_t byte) { return byte == kErasedFlashByte; });
}

// Gives what follows the header.
Result<Bytes> CheckVolumeHeader(Bytes volume) {
  const auto header = TRY(ReadAt<EFI_FIRMWARE_VOLUME_HEADER>(volume, 0, EFI_VOLUME_CORRUPTED));
  TRY(Require(Load<EFI_GUID>(header.ZeroVector) == EFI_GUID{} && header.FileSystemGuid == kVariableVolumeGuid &&
              header.Signature == EFI_FVH_SIGNATURE && header.Attributes == kVariableVolumeAttributes &&
              header.Revision == EFI_FVH_REVISION && header.FvLength == volume.size()));
  uint16_t sum = 0;
  ByteReader words(TRY(Slice(volume, 0, header.HeaderLength, EFI_VOLUME_CORRUPTED)), EFI_VOLUME_CORRUPTED);
  while (!words.AtEnd()) sum += TRY(words.Read<uint16_t>());
  TRY(Require(sum == 0));
  return volume.subspan(header.HeaderLength);
}

Result<void> CheckVariables(ByteReader& store) {
  while (store.Peek<uint16_t>().value_or(0) == StoredVariableHeader::kStartId) {
    const auto variable = TRY(store.Read<StoredVariableHeader>());
    TRY(Require(std::ranges::contains(kKnownStates, variable.State)));
    TRY(store.Skip(uint64_t{variable.NameSize} + variable.DataSize));
    const size_t padding = AlignUp(store.Position(), StoredVariableHeader::kAlignment) - store.Position();
    TRY(Require(IsErased(TRY(store.Take(std::min(padding, store.Remaining()))))));
  }
  return Require(IsErased(store.Rest()));
}

}  // namespace

Result<void> CheckVariableVolume(Bytes volume) {
  const Bytes rest = TRY(CheckVolumeHeader(volume));
  const auto header = TRY(ReadAt<VariableStoreHeader>(rest, 0, EFI_VOLUME_CORRUPTED));
  TRY(Require(header.Signature == VariableStoreHeader::kGuid && header.Format == VariableStoreHeader::kFormatted &&
              header.State == VariableStoreHeader::kHealthy));
  ByteReader store(TRY(Slice(rest, 0, header.Size, EFI_VOLUME_CORRUPTED)), EFI_VOLUME_CORRUPTED);
  TRY(store.Skip(sizeof(header)));
  return CheckVariables(store);
}

void CopyVariableStore() {
  const EFI_PHYSICAL_ADDRESS address = CallAllocatePages(EfiRuntimeServicesData, PagesFor(kVariableFlashArea.size));
  StorePcd(kPcdVariableStoreCopy, address);
  if (address == 0) return;
  const Bytes flash = BytesAt(PointerAt(kVariableFlashArea.base), kVariableFlashArea.size);
  if (CheckVariableVolume(flash)) {
    MemoryMove(MutableBytesAt(PointerAt(address), flash.size()), flash.first(kVariableStoreEnd));
  }
}

}  // namespace lumvo::pei::platform
