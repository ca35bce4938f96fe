// The Firmware Volume 2 protocol, for reading.
#include "firmware_core/dxe/volumes.h"

#include "base/formats/lz4.h"
#include "base/services/protocol.h"

namespace lumvo::firmware_core::dxe {
namespace {

constexpr EFI_FIRMWARE_VOLUME2_PROTOCOL kProtocol{
    .GetVolumeAttributes = Method<&Volume::GetVolumeAttributes>,
    .SetVolumeAttributes = kUnsupported,
    .ReadFile = Method<&Volume::ReadFile>,
    .ReadSection = Method<&Volume::ReadSection>,
    .WriteFile = Answer<EFI_WRITE_PROTECTED>,
    .GetNextFile = Method<&Volume::GetNextFile>,
    .KeySize = sizeof(size_t),
    .GetInfo = kUnsupported,
    .SetInfo = kUnsupported,
};

constinit List<Volume> volumes;

Result<SectionContents> Unpack(Bytes packed, Vector<Buffer>& keep) {
  const Lz4Data data = TRY(Lz4Data::Parse(packed));
  Buffer room = TRY(Buffer::ForOverwrite(data.size));
  TRY(keep.Append(std::move(room)));
  return SectionContents{TRY(data.UnpackTo(keep.back()))};
}

// Into a new buffer, or as much as fits into the caller's.
EFI_STATUS Deliver(Bytes data, void*& buffer, size_t& size) {
  if (buffer == nullptr) {
    buffer = PoolAlloc(data.size());
    if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
    size = data.size();
  }
  const size_t fitting = std::min(std::exchange(size, data.size()), data.size());
  MemoryMove(MutableBytesAt(buffer, fitting), data.first(fitting));
  return fitting < data.size() ? EFI_WARN_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

}  // namespace

Result<void> Volume::Publish(Bytes bytes) {
  const FirmwareVolume format = TRY(FirmwareVolume::Parse(bytes));
  Box<Volume> volume = TRY(MakeBox<Volume>(format));
  for (auto file = format.FirstFile(); file; file = format.FileAfter(*file)) {
    if (file->type != EFI_FV_FILETYPE_FFS_PAD) TRY(volume->files_.Append(*file));
  }
  volume->path_ = TRY(DevicePathBuilder().AppendNode(MEDIA_FW_VOL_DEVICE_PATH{.FvName = format.Name()}).Finish());
  TRY(InstallForGood(nullptr, {volume->path_.Raw(), volume->Interface()}));
  volumes.PushBack(*volume.Release());
  return {};
}

const List<Volume>& Volume::All() { return volumes; }

Volume::Volume(const FirmwareVolume& format) : Implements(kProtocol), format_(format) {}

const FirmwareFile* Volume::FindFile(const EFI_GUID& name) const {
  return files_.FindIf([&](const FirmwareFile& file) { return file.name == name; });
}

Result<FoundSection> Volume::FindSection(const FirmwareFile& file, EFI_SECTION_TYPE type, size_t instance) const {
  if (file.type == EFI_FV_FILETYPE_RAW) return EFI_NOT_FOUND;
  if (type == EFI_SECTION_ALL) return FoundSection{{file.data}, {}};
  Vector<Buffer> unpacked;
  EFI_STATUS failure = EFI_NOT_FOUND;
  const auto open = [&](const FirmwareSection& section) -> std::optional<SectionContents> {
    const auto guided = GuidedSection::Parse(section);
    if (!guided) return std::nullopt;
    if (guided->definition != kLz4SectionGuid) return guided->AsItStands();
    const auto contents = Unpack(guided->data, unpacked);
    if (contents) return *contents;
    failure = contents.error();
    return std::nullopt;
  };
  const auto contents = SearchSections(file.data, type, instance, format_.ServesFfs3(), open);
  if (!contents) return failure;
  return FoundSection{*contents, std::move(unpacked)};
}

Result<DevicePath> Volume::PathOf(const FirmwareFile& file) const {
  return DevicePathBuilder()
      .Append(path_)
      .AppendNode(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH{.FvFileName = file.name})
      .Finish();
}

Result<void> Volume::GetVolumeAttributes(EFI_FV_ATTRIBUTES& attributes) const {
  attributes = EFI_FV2_READ_ENABLE_CAP | EFI_FV2_READ_STATUS;
  return {};
}

EFI_STATUS Volume::ReadFile(const EFI_GUID& name, void** buffer, size_t& size, EFI_FV_FILETYPE& type,
                            EFI_FV_FILE_ATTRIBUTES& attributes, uint32_t& authentication) const {
  const FirmwareFile* file = FindFile(name);
  if (file == nullptr) return EFI_NOT_FOUND;
  type = file->type;
  attributes = file->attributes;
  authentication = 0;
  if (buffer != nullptr) return Deliver(file->data, *buffer, size);
  size = file->data.size();
  return EFI_SUCCESS;
}

EFI_STATUS Volume::ReadSection(const EFI_GUID& name, EFI_SECTION_TYPE type, size_t instance, void*& buffer,
                               size_t& size, uint32_t& authentication) const {
  const FirmwareFile* file = FindFile(name);
  if (file == nullptr) return EFI_NOT_FOUND;
  const FoundSection section = TRY(FindSection(*file, type, instance));
  authentication = section.authentication;
  return Deliver(section.data, buffer, size);
}

// The key is the index of the next file to look at.
Result<void> Volume::GetNextFile(void* key, EFI_FV_FILETYPE& type, EFI_GUID& name, EFI_FV_FILE_ATTRIBUTES& attributes,
                                 size_t& size) const {
  if (key == nullptr) return EFI_INVALID_PARAMETER;
  const MutableBytes key_bytes = MutableBytesAt(key, kProtocol.KeySize);
  for (auto index = Load<size_t>(key_bytes); index < files_.size(); ++index) {
    const FirmwareFile& file = files_[index];
    if (type != EFI_FV_FILETYPE_ALL && type != file.type) continue;
    Store(key_bytes, 0, index + 1);
    type = file.type;
    name = file.name;
    attributes = file.attributes;
    size = file.data.size();
    return {};
  }
  return EFI_NOT_FOUND;
}

}  // namespace lumvo::firmware_core::dxe
