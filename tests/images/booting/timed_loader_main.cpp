// A loader that ends QEMU. If its volume has a file \large, it first reads that, and as many bytes of the volume
// through Block I/O, and says on the serial line when it begins and ends each.
#include "base/memory/pages.h"
#include "base/services/file.h"
#include "base/services/protocol.h"
#include "tests/images/early_boot/report.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo {
namespace {

using tests::Report;

Result<void> ReadLargeFile(EFI_HANDLE volume) {
  constexpr size_t kSize = 64 * kMiB;
  auto& blocks = *TRY(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(volume));
  const Pages buffer = TRY(Pages::Allocate(kSize));
  const auto read_blocks = [&] {
    return blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0, kSize, buffer.View().data());
  };
  TRY(read_blocks());  // The host gives the buffer its memory at the first touch.
  Report("@warm\n");
  TRY(read_blocks());
  Report("@blocks\n");
  const File root = TRY(File::OpenVolume(volume));
  const File file = TRY(root.Open(u"large"));
  if (TRY(file.Read(buffer.View())) == kSize) Report("@file\n");
  return {};
}

}  // namespace

EFI_STATUS Main() {
  Report("@loader\n");
  const EFI_HANDLE volume = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->DeviceHandle;
  if (TRY(File::OpenVolume(volume)).Open(u"large")) TRY(ReadLargeFile(volume));
  tests::EndQemu();
  return EFI_SUCCESS;
}

}  // namespace lumvo
