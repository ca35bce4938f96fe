// Sizes and unpacking for callers that hand over bare buffers: the pointers and sizes are checked before the decoder
// sees them as views.
#include "firmware_core/devices/decompress/decompress.h"

#include "base/formats/compressed_image.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "uefi/protocol/decompress.h"

namespace lumvo::firmware_core::devices::decompress {
namespace {

using Protocol = EFI_DECOMPRESS_PROTOCOL;

// Null is acceptable only for no bytes.
template <class Byte>
Result<std::span<Byte>> ViewOf(Byte* bytes, uint32_t size) {
  if (bytes == nullptr && size != 0) return EFI_INVALID_PARAMETER;
  if (size == 0) return std::span<Byte>();
  return std::span(bytes, size);
}

Result<CompressedImage> ParseSource(const void* source, uint32_t size) {
  return CompressedImage::Parse(TRY(ViewOf(static_cast<const uint8_t*>(source), size)));
}

Result<void> GetInfo(Protocol&, const void* source, uint32_t source_size, uint32_t& destination_size,
                     uint32_t& scratch_size) {
  const CompressedImage image = TRY(ParseSource(source, source_size));
  destination_size = image.size;
  scratch_size = CompressedImage::kScratchSize;
  return {};
}

Result<void> Decompress(Protocol&, const void* source, uint32_t source_size, void* destination,
                        uint32_t destination_size, void* scratch, uint32_t scratch_size) {
  const CompressedImage image = TRY(ParseSource(source, source_size));
  const MutableBytes output = TRY(ViewOf(static_cast<uint8_t*>(destination), destination_size));
  const MutableBytes work = TRY(ViewOf(static_cast<uint8_t*>(scratch), scratch_size));
  TRY(image.UnpackTo(output, work));
  return {};
}

constexpr Protocol kDecompress{
    .GetInfo = Function<&GetInfo>,
    .Decompress = Function<&Decompress>,
};

}  // namespace

Result<void> Install(EFI_HANDLE image) { return InstallForGood(image, {&kDecompress}).Status(); }

}  // namespace lumvo::firmware_core::devices::decompress
