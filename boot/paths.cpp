// Answers small questions about device paths, and reads and writes the path lists of variables whole.
#include "boot/paths.h"

#include "base/services/variable.h"
#include "uefi/lumvo/application_files.h"
#include "uefi/protocol/firmware_volume2.h"

namespace lumvo::boot {
namespace {

bool IsUnterminatedFileNode(DevicePathNode node) {
  if (!node.Is<FILEPATH_DEVICE_PATH>()) return false;
  const Bytes name = node.Tail();
  return name.size() < sizeof(CHAR16) || Load<CHAR16>(name.last(sizeof(CHAR16))) != 0;
}

}  // namespace

bool IsUartAcpiNode(DevicePathNode node) {
  const auto* device = node.As<ACPI_HID_DEVICE_PATH>();
  return device != nullptr && device->HID == PNP_ID_SERIAL_PORT;
}

bool LeadsTo(const EFI_GUID& protocol, DevicePathView path) { return LocateDevicePath(protocol, path).has_value(); }

bool EndsAt(const EFI_GUID& protocol, DevicePathView path) {
  const auto match = LocateDevicePath(protocol, path);
  return match && match->remaining.empty();
}

Result<DevicePath> PathBefore(DevicePathView path, DevicePathNode node) {
  return DevicePathBuilder().AppendBefore(path, node).Finish();
}

Result<DevicePath> PathThrough(DevicePathView path, DevicePathNode node) {
  return DevicePathBuilder().AppendBefore(path, node).Append(node).Finish();
}

bool DevicePathHasPartition(const HARDDRIVE_DEVICE_PATH& partition, DevicePathView path) {
  return std::any_of(path.begin(), path.end(), [&](DevicePathNode node) {
    const auto* other = node.As<HARDDRIVE_DEVICE_PATH>();
    return other != nullptr && other->PartitionNumber == partition.PartitionNumber &&
           other->MBRType == partition.MBRType && other->SignatureType == partition.SignatureType &&
           BytesEqual(other->Signature, partition.Signature);
  });
}

bool IsOwnAppFilePath(DevicePathView path) {
  const auto match = LocateDevicePath(EFI_FIRMWARE_VOLUME2_PROTOCOL::kGuid, path);
  const auto* file = match ? FirstNodeAs<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH>(match->remaining) : nullptr;
  return file != nullptr && EFI_GUID{file->FvFileName} == BootSetupAppFileGuid;
}

Result<String> DevicePathToDisplayText(DevicePathView path) {
  return DevicePathToTextString(path, /*display_only=*/false, /*allow_shortcuts=*/true);
}

Result<PathInstances> ReadPathInstances(TerminatedText name, const EFI_GUID& vendor) {
  const Buffer variable = TRY(ReadVariableToPool(name, vendor));
  const auto path = TRY(DevicePathView::Parse(variable));
  if (std::any_of(path.begin(), path.end(), IsUnterminatedFileNode)) return EFI_INVALID_PARAMETER;
  return SplitInstances(path);
}

Result<void> WritePathInstances(TerminatedText name, const EFI_GUID& vendor, uint32_t attributes,
                                std::span<const DevicePath> instances) {
  if (instances.empty()) {
    const Result<void> deleted = DeleteVariable(name, vendor);
    return deleted.Status() == EFI_NOT_FOUND ? Result<void>() : deleted;
  }
  DevicePathBuilder builder;
  for (const DevicePath& instance : instances) builder.AppendInstance(instance);
  const DevicePath path = TRY(builder.Finish());
  return WriteVariable(name, vendor, attributes, path.View().AsBytes());
}

bool DevicePathHasInstance(const PathInstances& instances, DevicePathView path) {
  return instances.FindIf([path](DevicePathView instance) { return instance == path; }) != nullptr;
}

void RemoveDevicePathInstances(PathInstances& instances, DevicePathView path) {
  instances.EraseIf([path](DevicePathView instance) { return instance == path; });
}

}  // namespace lumvo::boot
