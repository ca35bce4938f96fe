// A disk image behind Block I/O.
#include "tests/support/hosted/fake_disk.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

constexpr EFI_BLOCK_IO_PROTOCOL kBlockIo{
    .Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3,
    .Reset = Answer<EFI_SUCCESS>,
    .ReadBlocks = Method<&FakeDisk::ReadBlocks>,
    .WriteBlocks = Method<&FakeDisk::WriteBlocks>,
    .FlushBlocks = Answer<EFI_SUCCESS>,
};

std::vector<uint8_t> RunMkfs(size_t size, const std::string& arguments) {
  std::vector<uint8_t> volume(size);
  const int file = memfd_create("volume", 0);
  const std::string command = "PATH=$PATH:/usr/sbin:/sbin mkfs.fat --invariant " + arguments + " /dev/fd/" +
                              std::to_string(file) + " >/dev/null";
  const bool made = ftruncate(file, std::ssize(volume)) == 0 && std::system(command.c_str()) == 0 &&
                    pread(file, volume.data(), size, 0) == std::ssize(volume);
  close(file);
  if (!made) throw std::runtime_error("failed: " + command);
  return volume;
}

}  // namespace

std::vector<uint8_t> EmptyFatVolume(size_t size, const std::string& arguments) {
  static std::map<std::pair<size_t, std::string>, std::vector<uint8_t>> made_before;
  std::vector<uint8_t>& volume = made_before[{size, arguments}];
  if (volume.empty()) volume = RunMkfs(size, arguments);
  return volume;
}

FakeDisk::FakeDisk(std::vector<uint8_t> image, uint32_t block_size, uint8_t slot)
    : Implements(kBlockIo),
      bytes(std::move(image)),
      media{.MediaId = 1, .MediaPresent = true, .BlockSize = block_size, .LastBlock = bytes.size() / block_size - 1},
      path_{{{ACPI_DEVICE_PATH, ACPI_DP, sizeof(ACPI_HID_DEVICE_PATH)}, PNP_ID_PCI_ROOT, 0},
            {{HARDWARE_DEVICE_PATH, HW_PCI_DP, sizeof(PCI_DEVICE_PATH)}, 0, slot},
            kEndOfPathNode} {
  Interface()->Media = &media;
}

void FakeDisk::Plug() { handle = Must(InstallForGood(nullptr, {&path_.root.Header, Interface()})); }

Result<void> FakeDisk::Unplug() {
  TRY(BootServices().UninstallMultipleProtocolInterfaces(handle, &EFI_BLOCK_IO_PROTOCOL::kGuid, Interface(),
                                                         &EFI_DEVICE_PATH_PROTOCOL::kGuid, &path_, nullptr));
  handle = nullptr;
  return {};
}

Result<void> FakeDisk::ReadBlocks(uint32_t media_id, EFI_LBA lba, size_t size, void* buffer) {
  MemoryMove(MutableBytesAt(buffer, size), TRY(Blocks(media_id, lba, size, buffer)));
  ++reads;
  return {};
}

Result<void> FakeDisk::WriteBlocks(uint32_t media_id, EFI_LBA lba, size_t size, const void* buffer) {
  if (media.ReadOnly) return EFI_WRITE_PROTECTED;
  MemoryMove(TRY(Blocks(media_id, lba, size, buffer)), BytesAt(buffer, size));
  ++writes;
  return {};
}

Result<MutableBytes> FakeDisk::Blocks(uint32_t media_id, EFI_LBA lba, size_t size, const void* buffer) {
  if (!media.MediaPresent) return EFI_NO_MEDIA;
  if (media_id != media.MediaId) return EFI_MEDIA_CHANGED;
  if (size == 0) return MutableBytes();
  if (size % media.BlockSize != 0) return EFI_BAD_BUFFER_SIZE;
  if (buffer == nullptr || lba > media.LastBlock) return EFI_INVALID_PARAMETER;
  if (media.IoAlign > 1 && AddressOf(buffer) % media.IoAlign != 0) return EFI_INVALID_PARAMETER;
  if (failing) return EFI_DEVICE_ERROR;
  return Slice(MutableBytes(bytes), lba * media.BlockSize, size);
}

}  // namespace lumvo::tests
