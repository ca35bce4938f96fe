// Describes the updatable firmware images of a device.
#include "base/containers/buffer.h"
#include "base/memory/byte_reader.h"
#include "base/services/protocol.h"
#include "shell/lib/inspector/dumpers.h"
#include "shell/lib/inspector/inspector.texts.h"
#include "uefi/protocol/firmware_management.h"

namespace lumvo::shell::inspector {
namespace {

using Descriptor = EFI_FIRMWARE_IMAGE_DESCRIPTOR;

constexpr struct {
  uint64_t bit;
  Text name;
} kAttributeNames[] = {
    {IMAGE_ATTRIBUTE_IMAGE_UPDATABLE, u" IMAGE_ATTRIBUTE_IMAGE_UPDATABLE"},
    {IMAGE_ATTRIBUTE_RESET_REQUIRED, u" IMAGE_ATTRIBUTE_RESET_REQUIRED"},
    {IMAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED, u" IMAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED"},
    {IMAGE_ATTRIBUTE_IN_USE, u" IMAGE_ATTRIBUTE_IN_USE"},
    {IMAGE_ATTRIBUTE_UEFI_IMAGE, u" IMAGE_ATTRIBUTE_UEFI_IMAGE"},
};

struct ImageInfo {
  Buffer descriptors;
  uint32_t descriptor_version = 0;
  uint8_t descriptor_count = 0;
  size_t descriptor_size = 0;
  uint32_t package_version = 0;
  String package_name;
};

Result<ImageInfo> ReadImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL& management) {
  ImageInfo info;
  info.descriptors = TRY(QueryIntoBuffer([&](size_t* size, void* buffer) {
    CHAR16* name = nullptr;
    const EFI_STATUS status =
        management.GetImageInfo(&management, size, static_cast<Descriptor*>(buffer), &info.descriptor_version,
                                &info.descriptor_count, &info.descriptor_size, &info.package_version, &name);
    if (!EFI_ERROR(status)) info.package_name = String::Adopt(name);
    return status;
  }));
  if (info.descriptors.empty() || info.descriptor_version > EFI_FIRMWARE_IMAGE_DESCRIPTOR_VERSION) return EFI_NOT_FOUND;
  return info;
}

// The members that an older version lacks are zero.
Result<Vector<Descriptor>> SplitDescriptors(const ImageInfo& info) {
  Vector<Descriptor> descriptors = TRY(Vector<Descriptor>::OfSize(info.descriptor_count));
  ByteReader reader(info.descriptors);
  for (Descriptor& descriptor : descriptors) {
    const Bytes stored = TRY(reader.Take(info.descriptor_size));
    MemoryMove(MutableBytesOf(descriptor), stored.first(std::min(stored.size(), sizeof(descriptor))));
  }
  return descriptors;
}

Result<String> DescribeAttributes(const Descriptor& image) {
  if (image.AttributesSupported == 0) return String::From(u"None");
  TextBuilder text;
  text.Append(u'(');
  for (const auto& [bit, name] : kAttributeNames) {
    if ((image.AttributesSetting & bit) != 0) text.Append(name);
  }
  return text.Append(u" )").Finish();
}

// Each version's text takes the arguments that it has, and leaves the rest.
Result<String> DescribeImage(size_t index, const Descriptor& image, uint32_t version) {
  TextId lines = kFirmwareImageVersion3;
  if (version == 2) lines = kFirmwareImageVersion2;
  if (version < 2) lines = kFirmwareImageVersion1;
  const String attributes = TRY(DescribeAttributes(image));
  return FormatMessageV(lines, {index, image.ImageIndex, image.ImageTypeId, image.ImageId, image.ImageIdName,
                                image.Version, image.VersionName, image.Size, image.AttributesSupported, attributes,
                                image.Compatibilities, image.LowestSupportedImageVersion, image.LastAttemptVersion,
                                image.LastAttemptStatus, image.HardwareInstance});
}

bool HasRepeatedImageId(std::span<const Descriptor> images) {
  const auto is_indexed = [](const Descriptor& image) { return image.ImageIndex != 0; };
  const auto is_repeated = [images](const Descriptor& image) {
    return std::ranges::count(images, image.ImageId, &Descriptor::ImageId) > 1;
  };
  return std::ranges::any_of(images, is_indexed) && std::ranges::any_of(images, is_repeated);
}

}  // namespace

Result<String> DumpFirmwareImages(EFI_HANDLE handle, bool verbose) {
  if (!verbose) return String::From(u"FirmwareManagement");
  const ImageInfo info = TRY(ReadImageInfo(*TRY(ProtocolOn<EFI_FIRMWARE_MANAGEMENT_PROTOCOL>(handle))));
  const Vector<Descriptor> images = TRY(SplitDescriptors(info));

  TextBuilder text;
  text.AppendResult(FormatText(kImageInfoSize, info.descriptors.size()));
  text.AppendResult(FormatText(kDescriptorVersion, info.descriptor_version));
  text.AppendResult(FormatText(kDescriptorCount, info.descriptor_count));
  text.AppendResult(FormatText(kDescriptorSize, info.descriptor_size));
  text.AppendResult(FormatText(kPackageVersion, info.package_version));
  text.AppendResult(FormatText(kPackageVersionName, info.package_name));
  for (size_t index = 0; index < images.size(); ++index) {
    text.AppendResult(DescribeImage(index, images[index], info.descriptor_version));
  }
  if (HasRepeatedImageId(images)) text.AppendResult(kImageIdNotUnique.Fetch());
  return text.Finish();
}

}  // namespace lumvo::shell::inspector
