// Disk I/O over Block I/O. Whole blocks go straight to or from the caller's buffer; the ragged ends go through ours.
#include "uefi/protocol/disk_io.h"

#include "base/driver_model/controller_driver.h"
#include "base/memory/pages.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/disk/drivers.h"
#include "firmware_core/devices/disk/media.h"

namespace lumvo::firmware_core::devices::disk {
namespace {

class DiskIo : public Controller<EFI_BLOCK_IO_PROTOCOL>, public Implements<DiskIo, EFI_DISK_IO_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "DSKI"_signature;
  static constexpr const CHAR16* kDriverName = u"Disk I/O Driver";

  explicit DiskIo(Binding binding)
      : Controller(std::move(binding)),
        Implements({EFI_DISK_IO_PROTOCOL_REVISION, Method<&DiskIo::ReadDisk>, Method<&DiskIo::WriteDisk>}) {}

  static bool Accepts(EFI_HANDLE /*controller*/, EFI_BLOCK_IO_PROTOCOL& blocks) { return blocks.Media->BlockSize != 0; }

  Result<void> Start(DevicePathView /*remaining*/) {
    installed_ = TRY(InstalledProtocols::Install(Handle(), {Interface()}));
    return {};
  }
  Result<void> Stop() { return installed_.Uninstall(); }
  static const CHAR16* Name(EFI_HANDLE /*child*/) { return nullptr; }

 private:
  static constexpr size_t kBounceSize = 16 * kKiB;

  // The next part of a transfer: the blocks to move, and which of their bytes are the caller's.
  struct Piece {
    EFI_LBA lba;
    size_t skipped;
    size_t size;
    MutableBytes bounce;  // Empty when the caller's bytes are whole blocks that the device can take.
  };

  Result<void> ReadDisk(uint32_t media_id, uint64_t offset, size_t size, void* buffer) {
    TRY(CheckRequest(media_id, offset, size, buffer));
    const RaisedTpl exclusive(TPL_CALLBACK);
    for (MutableBytes rest = MutableBytesAt(buffer, size); !rest.empty();) {
      const Piece piece = TRY(NextPiece(offset + size - rest.size(), rest));
      const MutableBytes blocks = piece.bounce.empty() ? rest.first(piece.size) : piece.bounce;
      TRY(Held().ReadBlocks(&Held(), media_id, piece.lba, blocks.size(), blocks.data()));
      if (!piece.bounce.empty()) MemoryMove(rest, blocks.subspan(piece.skipped, piece.size));
      rest = rest.subspan(piece.size);
    }
    return {};
  }

  Result<void> WriteDisk(uint32_t media_id, uint64_t offset, size_t size, const void* buffer) {
    TRY(CheckRequest(media_id, offset, size, buffer));
    if (Held().Media->ReadOnly != 0) return EFI_WRITE_PROTECTED;
    const RaisedTpl exclusive(TPL_CALLBACK);
    for (Bytes rest = BytesAt(buffer, size); !rest.empty();) {
      const Piece piece = TRY(NextPiece(offset + size - rest.size(), rest));
      Bytes blocks = rest.first(piece.size);
      if (!piece.bounce.empty()) {
        if (piece.size < piece.bounce.size()) {
          TRY(Held().ReadBlocks(&Held(), media_id, piece.lba, piece.bounce.size(), piece.bounce.data()));
        }
        MemoryMove(piece.bounce.subspan(piece.skipped), blocks);
        blocks = piece.bounce;
      }
      TRY(Held().WriteBlocks(&Held(), media_id, piece.lba, blocks.size(), blocks.data()));
      rest = rest.subspan(piece.size);
    }
    return {};
  }

  Result<void> CheckRequest(uint32_t media_id, uint64_t offset, size_t size, const void* buffer) const {
    const EFI_BLOCK_IO_MEDIA& media = *Held().Media;
    TRY(CheckMedia(media, media_id));
    if (offset > SizeOf(media) || size > SizeOf(media) - offset || (buffer == nullptr && size != 0)) {
      return EFI_INVALID_PARAMETER;
    }
    return {};
  }

  Result<Piece> NextPiece(uint64_t offset, Bytes rest) {
    const EFI_BLOCK_IO_MEDIA& media = *Held().Media;
    const size_t block = media.BlockSize;
    Piece piece{.lba = offset / block, .skipped = offset % block, .size = rest.size() - rest.size() % block};
    if (piece.skipped == 0 && piece.size != 0 && IsAligned(AddressOf(rest.data()), std::max(media.IoAlign, 1U))) {
      return piece;
    }
    // What is large goes the direct way again after its first block, unless it is the buffer that is askew.
    const size_t most = piece.skipped != 0 ? block : std::max(block, kBounceSize - kBounceSize % block);
    if (bounce_.View().size() < most) bounce_ = TRY(Pages::Allocate(most));
    piece.size = std::min(rest.size(), most - piece.skipped);
    piece.bounce = bounce_.View().first(DivideRoundingUp(piece.skipped + piece.size, block) * block);
    return piece;
  }

  Pages bounce_;
  InstalledProtocols installed_;
};

}  // namespace

Result<void> InstallDiskIoDriver(EFI_HANDLE image) { return InstallDriver<DiskIo>(image); }

}  // namespace lumvo::firmware_core::devices::disk
