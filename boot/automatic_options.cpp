// Lists the bootable devices as options, lets the platform adjust the list, and brings the stored boot options in line.
#include "boot/automatic_options.h"

#include "base/print/text_builder.h"
#include "boot/descriptions.h"
#include "boot/media.h"
#include "boot/option_store.h"
#include "boot/paths.h"
#include "uefi/lumvo/platform_boot_option_hook.h"
#include "uefi/protocol/file.h"
#include "uefi/protocol/load_file.h"

namespace lumvo::boot {
namespace {

using Options = Vector<LoadOptionRecord>;

bool IsWholeDiskWithMedium(EFI_HANDLE device, bool removable) {
  const auto disk = ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(device);
  if (!disk) return false;
  const EFI_BLOCK_IO_MEDIA& media = *(*disk)->Media;
  return !media.LogicalPartition && (media.RemovableMedia != 0) == removable && (!removable || media.MediaPresent);
}

bool IsRemovableDisk(EFI_HANDLE device, DevicePathView /*path*/) { return IsWholeDiskWithMedium(device, true); }
bool IsFixedDisk(EFI_HANDLE device, DevicePathView /*path*/) { return IsWholeDiskWithMedium(device, false); }
bool HasNoDisk(EFI_HANDLE device, DevicePathView /*path*/) { return MediaKindOf(device) == MediaKind::kNoBlockDevice; }
bool IsNotSetup(EFI_HANDLE /*device*/, DevicePathView path) { return !IsOwnAppFilePath(path); }

// In the order in which their options are listed.
constexpr struct {
  EFI_GUID protocol;
  bool (*is_bootable)(EFI_HANDLE device, DevicePathView path);
} kDeviceGroups[] = {
    {EFI_BLOCK_IO_PROTOCOL::kGuid, IsRemovableDisk},
    {EFI_BLOCK_IO_PROTOCOL::kGuid, IsFixedDisk},
    {EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, HasNoDisk},
    {EFI_LOAD_FILE_PROTOCOL::kGuid, IsNotSetup},
};

Result<LoadOptionRecord> OptionFor(EFI_HANDLE device, DevicePathView path) {
  const String description = TRY(BuildBootDescription(device));
  return InitLoadOptionRecord(kLoadOptionNumberUnassigned, LoadOptionKind::kBoot, LOAD_OPTION_ACTIVE,
                              description.View(), path, BytesOf(AutomaticOptionMarkGuid));
}

Result<Options> EnumerateBootableDevices() {
  Options candidates;
  for (const auto& group : kDeviceGroups) {
    const auto devices = TRY(HandlesWith(group.protocol));
    for (EFI_HANDLE device : devices) {
      const auto path = DevicePathOfHandle(device);
      if (!path || !group.is_bootable(device, *path)) continue;
      LoadOptionRecord option = TRY(OptionFor(device, *path));
      TRY(candidates.Append(std::move(option)));
    }
  }
  return candidates;
}

// From the last one back, so that those in front still have the names that their devices gave.
Result<void> NumberEqualDescriptions(Options& candidates) {
  for (size_t index = candidates.size(); index-- > 0;) {
    LoadOptionRecord* option = &candidates[index];
    const auto earlier = std::count_if(candidates.begin(), option, [option](const LoadOptionRecord& other) {
      return other.description == option->description;
    });
    if (earlier > 0) option->description = TRY(FormatText(u"%s %d", option->description, earlier + 1));
  }
  return {};
}

// The result points into the record.
ExchangedLoadOption Lend(LoadOptionRecord& option) {
  return {.Number = option.number,
          .Kind = std::to_underlying(option.kind),
          .Attributes = option.attributes,
          .Description = option.description.data(),
          .FilePath = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(option.file_path.Raw()),
          .OptionalData = option.optional_data.data(),
          .OptionalDataSize = static_cast<uint32_t>(option.optional_data.size())};
}

// Such an option is dropped rather than stored without its data, which would cost it its mark.
bool MissesItsData(const ExchangedLoadOption& option) {
  return option.OptionalData == nullptr && option.OptionalDataSize != 0;
}

// An option without a usable path comes out with the empty one.
LoadOptionRecord Adopt(const ExchangedLoadOption& option) {
  return {.number = option.Number,
          .kind = LoadOptionKind{option.Kind},
          .attributes = option.Attributes,
          .description = String::Adopt(option.Description),
          .file_path = DevicePath::Adopt(option.FilePath).value_or(DevicePath()),
          .optional_data = Buffer::Adopt(option.OptionalData, option.OptionalDataSize)};
}

Result<void> LetPlatformAdjust(Options& candidates) {
  const auto* hook = FindProtocolInterface<PlatformBootOptionHook>();
  if (hook == nullptr) return {};
  Vector<ExchangedLoadOption> lent;
  for (LoadOptionRecord& option : candidates) TRY(lent.Append(Lend(option)));

  ExchangedLoadOption* first = nullptr;
  size_t count = 0;
  if (EFI_ERROR(hook->AdjustOptions(lent.data(), lent.size(), &first, &count))) return {};
  candidates.Clear();
  const Result<void> room = candidates.Reserve(count);
  for (const ExchangedLoadOption& adjusted : Vector<ExchangedLoadOption>::Adopt(first, count)) {
    LoadOptionRecord option = Adopt(adjusted);
    if (room && !MissesItsData(adjusted) && !option.file_path.View().empty()) {
      Ignore(candidates.Append(std::move(option)));
    }
  }
  return room;
}

// A list that lacks a device would cost that device its option, so a failure ends the refresh before anything is
// stored.
Result<void> Refresh() {
  Options candidates = TRY(EnumerateBootableDevices());
  TRY(NumberEqualDescriptions(candidates));
  TRY(LetPlatformAdjust(candidates));

  const Options stored = TRY(ReadAllBootOptions());
  for (const LoadOptionRecord& option : stored) {
    if (IsAutomaticOption(option) && !option.LegacyDeviceType() && !IndexOfEqualLoadOption(option, candidates)) {
      Ignore(RemoveStoredLoadOption(static_cast<uint16_t>(option.number), LoadOptionKind::kBoot));
    }
  }
  for (LoadOptionRecord& option : candidates) {
    if (!IndexOfEqualLoadOption(option, stored)) Ignore(AppendLoadOption(option));
  }
  return {};
}

}  // namespace

void RefreshAutoBootOptions() { Ignore(Refresh()); }

}  // namespace lumvo::boot
