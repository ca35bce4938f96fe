// Describes images, drivers and device paths.
#include "base/device_path/handles.h"
#include "base/formats/pe_image.h"
#include "base/services/protocol.h"
#include "shell/lib/inspector/component_names.h"
#include "shell/lib/inspector/dumpers.h"
#include "shell/lib/inspector/handles.h"
#include "shell/lib/inspector/inspector.texts.h"
#include "uefi/protocol/debug_support.h"
#include "uefi/protocol/driver_override.h"
#include "uefi/protocol/driver_supported_efi_version.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::shell::inspector {
namespace {

// Null for a type without a name.
const CHAR16* MemoryTypeName(EFI_MEMORY_TYPE type) {
  static constexpr const CHAR16* kNames[] = {u"EfiReservedMemoryType",
                                             u"EfiLoaderCode",
                                             u"EfiLoaderData",
                                             u"EfiBootServicesCode",
                                             u"EfiBootServicesData",
                                             u"EfiRuntimeServicesCode",
                                             u"EfiRuntimeServicesData",
                                             u"EfiConventionalMemory",
                                             u"EfiUnusableMemory",
                                             u"EfiACPIReclaimMemory",
                                             u"EfiACPIMemoryNVS",
                                             u"EfiMemoryMappedIO",
                                             u"EfiMemoryMappedIOPortSpace",
                                             u"EfiPalCode"};
  if (type == EfiMaxMemoryType) return u"EfiMaxMemoryType";
  return type < std::size(kNames) ? kNames[type] : nullptr;
}

Result<String> DevicePathDumpText(EFI_HANDLE handle, bool verbose, const EFI_GUID& protocol) {
  constexpr size_t kShortLength = 30;
  constexpr Text kCutMark = u"..";
  const auto* path = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(TRY(ProtocolOn(handle, protocol)));
  String text = TRY(DevicePathToTextString(TRY(DevicePathView::From(path)), true, true));
  if (verbose) return String::Join({u"  ", text});
  if (text.size() <= kShortLength) return text;
  return String::Join({kCutMark, text.View().substr(text.size() - (kShortLength - kCutMark.size()))});
}

}  // namespace

Result<String> DumpLoadedImage(EFI_HANDLE handle, bool verbose) {
  const auto& image = *TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(handle));
  if (!verbose) return ShortImageNameOf(handle);

  TextBuilder text;
  if (const Result<String> name = FirmwareFileNameOf(handle)) text.AppendResult(FormatText(kImageName, *name));
  const Result<String> path = ImageNameOfHandle(handle);
  const AsciiText debug_name = DebugNameOfLoadedImage(BytesAt(image.ImageBase, image.ImageSize)).value_or("");
  text.AppendResult(FormatText(kLoadedImageDump, image.Revision, image.ParentHandle, image.SystemTable,
                               image.DeviceHandle, path ? path->CString() : nullptr,
                               debug_name.empty() ? "<null string>" : debug_name, image.LoadOptionsSize,
                               image.LoadOptions, image.ImageBase, image.ImageSize, MemoryTypeName(image.ImageCodeType),
                               MemoryTypeName(image.ImageDataType), image.Unload));
  return text.Finish();
}

Result<String> DumpDevicePath(EFI_HANDLE handle, bool verbose) {
  return DevicePathDumpText(handle, verbose, EFI_DEVICE_PATH_PROTOCOL::kGuid);
}

Result<String> DumpImageDevicePath(EFI_HANDLE handle, bool verbose) {
  return DevicePathDumpText(handle, verbose, EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID);
}

Result<String> DumpBusOverride(EFI_HANDLE handle, bool verbose) {
  if (!verbose) return EFI_NOT_FOUND;
  auto* overrides = TRY(ProtocolOn<EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL>(handle));
  TextBuilder text;
  for (EFI_HANDLE driver = nullptr; !EFI_ERROR(overrides->GetDriver(overrides, &driver));) {
    const Result<String> file = ImageNameOfHandle(driver);
    if (file) text.AppendResult(FormatText(kOverridingDriver, HandleToIndex(driver), *file));
  }
  if (text.View().empty()) return EFI_NOT_FOUND;
  return text.Finish();
}

Result<String> DumpEfiSpecVersion(EFI_HANDLE handle, bool /*verbose*/) {
  return FormatText(u"0x%08x", TRY(ProtocolOn<EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL>(handle))->FirmwareVersion);
}

Result<String> DumpDebugSupport(EFI_HANDLE handle, bool verbose) {
  if (!verbose) return EFI_NOT_FOUND;
  switch (const auto instruction_set = TRY(ProtocolOn<EFI_DEBUG_SUPPORT_PROTOCOL>(handle))->Isa) {
    case IsaIa32: return FormatText(kInstructionSet, u"IA-32");
    case IsaIpf: return FormatText(kInstructionSet, u"IPF");
    case IsaEbc: return FormatText(kInstructionSet, u"EBC");
    default: return FormatText(kUnknownInstructionSet, TRY(FormatText(u"0x%04x", instruction_set)));
  }
}

}  // namespace lumvo::shell::inspector
