// The images of a PCI option ROM.
#include "shell/commands/debug/devices/option_rom.h"

#include "base/memory/byte_reader.h"

namespace lumvo::shell::commands::debug::devices {
namespace {

constexpr uint16_t kRomSignature = 0xAA55;
constexpr uint32_t kEfiSignature = 0x0EF1;
constexpr uint32_t kDataSignature = "PCIR"_signature;
constexpr uint64_t kUnit = 512;

// The header at the start of an image.
constexpr size_t kInitializationSize = 2;
constexpr size_t kEfiSignatureAt = 4;
constexpr size_t kSubsystem = 8;
constexpr size_t kCompression = 12;
constexpr size_t kEfiImageOffset = 22;
constexpr size_t kDataStructureOffset = 24;

// The PCI data structure.
constexpr size_t kDataStructureSize = 0x18;
constexpr size_t kImageLength = 16;
constexpr size_t kCodeType = 20;
constexpr size_t kIndicator = 21;

constexpr uint8_t kEfiCode = 3;
constexpr uint8_t kLastImage = 0x80;
constexpr uint16_t kBootServiceDriver = 11;
constexpr uint16_t kRuntimeDriver = 12;
constexpr uint16_t kUncompressed = 0;
constexpr uint16_t kCompressed = 1;

struct ImageHeader {
  uint64_t length;
  uint8_t code_type;
  bool last;
};

// Nothing when the image's structure is wrong or runs past the ROM.
std::optional<ImageHeader> ReadImageHeader(Bytes image) {
  const auto data_offset = ReadAt<uint16_t>(image, kDataStructureOffset);
  if (!data_offset || *data_offset == 0 || *data_offset % 4 != 0 ||
      uint64_t{*data_offset} + kDataStructureSize > image.size()) {
    return std::nullopt;
  }
  const Bytes data = image.subspan(*data_offset, kDataStructureSize);
  if (*ReadAt<uint32_t>(data, 0) != kDataSignature) return std::nullopt;
  const uint64_t length = *ReadAt<uint16_t>(data, kImageLength) * kUnit;
  if (length == 0 || length > image.size()) return std::nullopt;
  return ImageHeader{length, *ReadAt<uint8_t>(data, kCodeType), (*ReadAt<uint8_t>(data, kIndicator) & kLastImage) != 0};
}

// The driver inside an image, if it holds one.
std::optional<RomDriverImage> DriverIn(Bytes image, const ImageHeader& header, size_t index) {
  if (header.code_type != kEfiCode || *ReadAt<uint32_t>(image, kEfiSignatureAt) != kEfiSignature) return std::nullopt;
  const uint16_t subsystem = *ReadAt<uint16_t>(image, kSubsystem);
  const uint16_t compression = *ReadAt<uint16_t>(image, kCompression);
  const uint64_t initialization_size = *ReadAt<uint16_t>(image, kInitializationSize) * kUnit;
  const uint64_t offset = *ReadAt<uint16_t>(image, kEfiImageOffset);
  if ((subsystem != kBootServiceDriver && subsystem != kRuntimeDriver) || header.length < initialization_size ||
      offset >= initialization_size || (compression != kUncompressed && compression != kCompressed)) {
    return std::nullopt;
  }
  return RomDriverImage{index, image.subspan(offset, initialization_size - offset), compression == kCompressed};
}

}  // namespace

Result<RomContents> WalkOptionRom(Bytes rom) {
  RomContents contents;
  for (size_t index = 0, offset = 0; offset < rom.size(); ++index) {
    const Bytes image = rom.subspan(offset);
    if (ReadAt<uint16_t>(image, 0).value_or(0) != kRomSignature) {
      contents.corrupt_image = index;
      break;
    }
    const std::optional<ImageHeader> header = ReadImageHeader(image);
    if (!header) break;
    if (const auto driver = DriverIn(image, *header, index)) TRY(contents.drivers.Append(*driver));
    if (header->last) break;
    offset += header->length;
  }
  return contents;
}

}  // namespace lumvo::shell::commands::debug::devices
