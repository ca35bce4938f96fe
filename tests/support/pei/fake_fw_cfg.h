// The host's side of the fw_cfg device.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/memory/bytes.h"

namespace lumvo::tests {

class FakeFwCfg {
 public:
  static bool Decodes(uint16_t port) { return port >= 0x510 && port <= 0x518; }

  // Each value is a record, or the elements of a view or container.
  void SetFile(const std::string& name, const auto&... values) {
    files[name].clear();
    (files[name].append_range(BytesOf(values)), ...);
  }
  void SetText(const std::string& name, std::string_view text) { SetFile(name, text); }

  uint8_t In();
  void Out(uint16_t port, uint32_t value);

  std::map<std::string, std::vector<uint8_t>> files;
  bool present = true;
  bool offers_dma = true;
  bool dma_fails = false;
  uint16_t boot_cpu_count = 1;
  size_t accesses = 0;
  size_t dma_transfers = 0;

 private:
  std::vector<uint8_t> Item(uint16_t item) const;
  void RunDma(uint64_t record_address);

  std::vector<uint8_t> selected_;
  size_t position_ = 0;
  uint64_t dma_address_high_ = 0;
};

}  // namespace lumvo::tests
