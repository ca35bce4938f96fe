// The ports, the DMA interface and the file directory of fw_cfg.
#include "base/machine/fw_cfg.h"

#include <algorithm>
#include <array>

#include "base/machine/hardware.h"
#include "base/machine/io.h"
#include "base/memory/sizes.h"
#include "uefi/lumvo/dma_remap.h"

namespace lumvo::inline base {
namespace {

constexpr uint16_t kSelectorPort = 0x510;
constexpr uint16_t kDataPort = 0x511;

constexpr uint16_t kSignatureItem = 0x00;
constexpr uint16_t kFeaturesItem = 0x01;
constexpr uint16_t kDirectoryItem = 0x19;
constexpr uint32_t kMostItems = 0x4000;  // What a selector has room for.
// Each read is a transfer that the host carries out, and a boot looks up a dozen files: so the directory comes a
// kilobyte at a time rather than an entry at a time.
constexpr size_t kDirectoryEntriesPerRead = 16;

constexpr uint32_t kSignature = "QEMU"_signature;
constexpr uint32_t kDmaFeature = Bit(1);

constexpr size_t kSkipPieceSize = 256;
constexpr size_t kBooleanBufferSize = 11;
constexpr const char* kTrueWords[] = {"true", "yes", "y", "enable", "enabled", "1"};
constexpr const char* kFalseWords[] = {"false", "no", "n", "disable", "disabled", "0"};

Result<void> Transfer(FwCfgDmaRecord& record, uint32_t control, uint64_t address, uint32_t length) {
  record = FwCfgDmaRecord::For(control, length, address);
  WritePort32(FwCfg::kDmaAddressHighPort, std::byteswap(static_cast<uint32_t>(AddressOf(&record) >> 32)));
  WritePort32(FwCfg::kDmaAddressLowPort, std::byteswap(static_cast<uint32_t>(AddressOf(&record))));
  while (const uint32_t progress = std::byteswap(__atomic_load_n(&record.control, __ATOMIC_ACQUIRE))) {
    if ((progress & FwCfgDmaRecord::kError) != 0) return EFI_DEVICE_ERROR;
  }
  return {};
}

// Memory that the device can reach while this lives. Not getting it back from the host is fatal.
class SharedMapping {
 public:
  SharedMapping(DmaRemapProtocol& remap, DmaRemapProtocol::Operation operation, MutableBytes memory) : remap_(remap) {
    size_t size = memory.size();
    mapped_ = !EFI_ERROR(remap.Map(&remap, operation, memory.data(), &size, &device_address_, &mapping_));
    whole_ = mapped_ && size >= memory.size();
  }
  SharedMapping(const SharedMapping&) = delete;
  ~SharedMapping() {
    if (mapped_ && EFI_ERROR(remap_.Unmap(&remap_, mapping_))) hardware::SpinForever();
  }

  Result<uint64_t> DeviceAddress() const { return whole_ ? Result<uint64_t>(device_address_) : EFI_OUT_OF_RESOURCES; }

 private:
  DmaRemapProtocol& remap_;
  void* mapping_ = nullptr;
  EFI_PHYSICAL_ADDRESS device_address_ = 0;
  bool mapped_;
  bool whole_;
};

// EFI_OUT_OF_RESOURCES when the record or the buffer cannot be shared.
Result<void> TransferShared(DmaRemapProtocol& remap, FwCfgDmaRecord& record, uint32_t control, MutableBytes buffer,
                            uint32_t length) {
  record = {};
  const SharedMapping shared_record(remap, DmaRemapProtocol::kCommonBuffer, MutableBytesOf(record));
  TRY(shared_record.DeviceAddress());
  if (buffer.empty()) return Transfer(record, control, 0, length);
  const SharedMapping shared_buffer(remap, DmaRemapProtocol::kDeviceWrites, buffer);
  return Transfer(record, control, TRY(shared_buffer.DeviceAddress()), length);
}

bool IsOneOf(AsciiText text, std::span<const char* const> words) {
  return std::ranges::any_of(words, [text](const char* word) { return AsciiCompareNoCase(text, word) == 0; });
}

}  // namespace

FwCfg::Features FwCfg::Probe() {
  const FwCfg ports({.present = true});
  ports.Select(kSignatureItem);
  const auto signature = ports.Read<uint32_t>();
  ports.Select(kFeaturesItem);
  const uint32_t features = ports.Read<uint32_t>().value_or(0);
  if (signature.value_or(0) != kSignature || features == 0) return {};
  return {.present = true, .dma = (features & kDmaFeature) != 0};
}

void FwCfg::Select(uint16_t item) const {
  if (IsPresent()) WritePort16(kSelectorPort, item);
}

Result<void> FwCfg::RunDma(uint32_t control, MutableBytes buffer, uint32_t length) const {
  if (length == 0) return {};
  if (remap_ == nullptr) {
    FwCfgDmaRecord record;
    return Transfer(record, control, AddressOf(buffer.data()), length);
  }
  void* page = nullptr;
  if (EFI_ERROR(remap_->AllocateBuffer(remap_, AllocateAnyPages, EfiBootServicesData, 1, &page,
                                       DmaRemapProtocol::kAnyAddress))) {
    hardware::SpinForever();
  }
  const Result<void> outcome = TransferShared(*remap_, *static_cast<FwCfgDmaRecord*>(page), control, buffer, length);
  if (EFI_ERROR(remap_->FreeBuffer(remap_, 1, page)) || outcome.Status() == EFI_OUT_OF_RESOURCES)
    hardware::SpinForever();
  return outcome;
}

Result<void> FwCfg::Read(MutableBytes buffer) const {
  Result<void> outcome;
  if (!IsPresent()) {
    outcome = EFI_UNSUPPORTED;
  } else if (features_.dma && buffer.size() <= UINT32_MAX) {
    outcome = RunDma(FwCfgDmaRecord::kRead, buffer, static_cast<uint32_t>(buffer.size()));
  } else {
    ReadPortBytes(kDataPort, buffer);
  }
  if (!outcome) MemoryZero(buffer);
  return outcome;
}

Result<void> FwCfg::Skip(uint64_t size) const {
  if (features_.dma && size <= UINT32_MAX) return RunDma(FwCfgDmaRecord::kSkip, {}, static_cast<uint32_t>(size));
  uint8_t piece[kSkipPieceSize];
  for (; size > sizeof(piece); size -= sizeof(piece)) TRY(Read(piece));
  return Read(std::span(piece).first(size));
}

Result<void> FwCfg::Write(Bytes bytes) const {
  if (!features_.dma || remap_ != nullptr || bytes.size() > UINT32_MAX) return EFI_UNSUPPORTED;
  FwCfgDmaRecord record;
  return Transfer(record, FwCfgDmaRecord::kWrite, AddressOf(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

Result<FwCfgFile> FwCfg::Find(AsciiText name) const {
  Select(kDirectoryItem);
  std::array<FwCfgFileEntry, kDirectoryEntriesPerRead> entries;
  for (uint32_t left = std::min(std::byteswap(TRY(Read<uint32_t>())), kMostItems); left > 0;) {
    const auto read = std::span(entries).first(std::min<size_t>(left, entries.size()));
    TRY(Read(MutableBytesOf(read)));
    left -= static_cast<uint32_t>(read.size());
    for (const FwCfgFileEntry& entry : read) {
      if (BoundedText(entry.name) == name) return FwCfgFile{std::byteswap(entry.item), std::byteswap(entry.size)};
    }
  }
  return EFI_NOT_FOUND;
}

Result<uint32_t> FwCfg::Open(AsciiText name) const {
  const FwCfgFile file = TRY(Find(name));
  Select(file.item);
  return file.size;
}

Result<AsciiText> FwCfg::ReadTextFile(AsciiText name, std::span<char> buffer) const {
  const auto file = TRY(Slice(buffer, 0, TRY(Open(name)), EFI_PROTOCOL_ERROR));
  TRY(Read(MutableBytesOf(file)));
  if (!file.empty() && file.back() == '\0') return AsciiText(file.data(), file.size() - 1);
  if (file.size() == buffer.size()) return EFI_PROTOCOL_ERROR;
  buffer[file.size()] = '\0';
  return AsciiText(file.data(), file.size());
}

Result<bool> FwCfg::ReadBoolean(AsciiText name) const {
  char buffer[kBooleanBufferSize];
  AsciiText line = StripTrailingNewline(TRY(ReadTextFile(name, buffer)));
  const AsciiText word = TakeField(line, '\0');
  if (IsOneOf(word, kTrueWords)) return true;
  if (IsOneOf(word, kFalseWords)) return false;
  return EFI_PROTOCOL_ERROR;
}

AsciiText StripTrailingNewline(AsciiText text) {
  if (text.ends_with('\n')) text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
  return text;
}

}  // namespace lumvo::inline base
