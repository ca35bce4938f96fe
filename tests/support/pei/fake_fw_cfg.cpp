// Items, the directory, and transfers by port and by DMA.
#include "tests/support/pei/fake_fw_cfg.h"

#include "base/machine/fw_cfg.h"

namespace lumvo::tests {
namespace {

constexpr uint16_t kFirstFileItem = 0x20;

std::vector<uint8_t> Copy(Bytes bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

std::vector<uint8_t> FakeFwCfg::Item(uint16_t item) const {
  if (item == 0x00) return {'Q', 'E', 'M', 'U'};
  if (item == 0x01) return Copy(BytesOf(offers_dma ? 3U : 1U));
  if (item == 0x05) return Copy(BytesOf(boot_cpu_count));
  std::vector<uint8_t> directory = Copy(BytesOf(std::byteswap(static_cast<uint32_t>(files.size()))));
  for (uint16_t file_item = kFirstFileItem; const auto& [name, contents] : files) {
    if (item == file_item) return contents;
    FwCfgFileEntry entry{std::byteswap(static_cast<uint32_t>(contents.size())), std::byteswap(file_item++), 0, {}};
    name.copy(entry.name, sizeof(entry.name));
    directory.append_range(BytesOf(entry));
  }
  return item == 0x19 ? directory : std::vector<uint8_t>();
}

uint8_t FakeFwCfg::In() {
  ++accesses;
  if (!present) return 0xFF;
  return position_ < selected_.size() ? selected_[position_++] : 0;
}

void FakeFwCfg::Out(uint16_t port, uint32_t value) {
  ++accesses;
  if (port == 0x510) {
    selected_ = Item(static_cast<uint16_t>(value));
    position_ = 0;
  }
  if (port == 0x514) dma_address_high_ = std::byteswap(value);
  if (port == 0x518) RunDma(dma_address_high_ << 32 | std::byteswap(value));
}

void FakeFwCfg::RunDma(uint64_t record_address) {
  ++dma_transfers;
  auto& record = *PointerAt<FwCfgDmaRecord>(record_address);
  const uint32_t length = std::byteswap(record.length);
  if (std::byteswap(record.control) == FwCfgDmaRecord::kSkip) {
    position_ += length;
  } else {
    for (uint8_t& byte : MutableBytesAt(PointerAt(std::byteswap(record.address)), length)) byte = In();
  }
  record.control = dma_fails ? std::byteswap(FwCfgDmaRecord::kError) : 0;
}

}  // namespace lumvo::tests
