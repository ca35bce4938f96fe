// The host's presence area as the firmware finds it at a boot: the input's first six bytes are "etc/tpm/config" (its
// address cut to the page below), the rest what the area holds. Whatever it holds, only the area's own bytes change.
#include <array>

#include "base/tpm/presence_area.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/pei/fake_fw_cfg.h"
#include "tests/support/platform/fake_hardware.h"

using namespace lumvo;
using namespace lumvo::tpm;
using tests::Require;

namespace {

constexpr uint64_t kPage = 0xFED45000;

struct Host : tests::FakeHardware {
  uint32_t In(uint16_t /*port*/, size_t /*width*/) override { return fw_cfg.In(); }
  void Out(uint16_t port, size_t /*width*/, uint32_t value) override { fw_cfg.Out(port, value); }
  uint64_t ReadMapped(uint64_t address, size_t /*width*/) override {
    Require(address >= kPage && address < kPage + page.size());
    return page[address - kPage];
  }
  void WriteMapped(uint64_t address, size_t width, uint64_t value) override {
    Require(width == 1 && address >= kPage && address < kPage + 0x1000);
    page[address - kPage] = static_cast<uint8_t>(value);
  }

  tests::FakeFwCfg fw_cfg;
  std::array<uint8_t, 0x2000> page{};
};

}  // namespace

FUZZ(input) {
  if (input.size() < sizeof(QemuTpmConfig)) return;
  Host host;
  host.fw_cfg.offers_dma = false;
  auto config = Load<QemuTpmConfig>(input);
  config.area_address = config.area_address == 0 ? 0 : kPage + config.area_address % 0x1000;
  host.fw_cfg.SetFile("etc/tpm/config", config);
  const Bytes contents = input.subspan(sizeof(QemuTpmConfig));
  MemoryMove(MutableBytes(host.page).first(std::min(contents.size(), host.page.size())),
             contents.first(std::min(contents.size(), host.page.size())));

  const auto found = ReadTpmConfig(FwCfg(FwCfg::Probe()));
  if (!found) return;
  Require(found->area_address % 0x1000 + kNextStep < 0x1000);
  const PresenceArea area(found->area_address);
  area.Initialise(found->tpm_version);
  const uint32_t operation = area.ReadWord(kRequest);
  area.Answer(operation, kPresenceFailure);
  Require(area.ReadWord(kLastRequest) == operation && area.ReadWord(kRequest) == kNoOperation);
}
