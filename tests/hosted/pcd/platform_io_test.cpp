// How a DXE driver of each kind of guest comes to fw_cfg.
#include "pcd/platform_io.h"

#include "base/services/protocol.h"
#include "pcd/client.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/pei/bouncing_remap.h"
#include "tests/support/pei/fake_fw_cfg.h"

namespace lumvo::tests {
namespace {

// Reads the fw_cfg signature for each guest kind, with port accesses routed to a fake device. Each
// kind meets three states in turn: DMA without the remap protocol, no DMA, and DMA with the
// protocol.
struct Host : FakeHardware {
  struct Stopped {};

  uint32_t In(uint16_t /*port*/, size_t /*width*/) override { return fw_cfg.In(); }
  void Out(uint16_t port, size_t /*width*/, uint32_t value) override { fw_cfg.Out(port, value); }
  // Throwing makes the endless halt something the test can catch.
  void SpinForever() override { throw Stopped(); }

  FakeFwCfg fw_cfg;
};

TEST(InitFwCfgAccess, LetsAConfidentialGuestUseDmaOnlyThroughSharedMemory) {
  for (const uint64_t kind : {uint64_t{0}, kSevGuestKind, kSevSnpGuestKind, kTdxGuestKind}) {
    SCOPED_TRACE(kind);
    BouncingRemap remap;
    const Machine machine({.volume = {"ConfigDatabaseService"}});
    ASSERT_TRUE(pcd::WritePcd(kPcdConfidentialGuestKind, kind));
    Host host;
    const auto read_signature = [] {
      const FwCfg device = pcd::InitFwCfgAccess();
      device.Select(0);
      return Must(device.Read<uint32_t>());
    };
    // The remap protocol isn't installed yet, so a confidential guest halts.
    if (kind != 0) EXPECT_THROW(read_signature(), Host::Stopped);
    host.fw_cfg.offers_dma = false;
    EXPECT_EQ(read_signature(), "QEMU"_signature);
    EXPECT_EQ(host.fw_cfg.dma_transfers, 0U);

    host.fw_cfg.offers_dma = true;
    // The protocol stays installed for the rest of the round, so the states without it come first.
    ASSERT_OK(InstallForGood(nullptr, {&remap}));
    EXPECT_EQ(read_signature(), "QEMU"_signature);
    // Only a confidential guest's data passes through the bounce buffer.
    EXPECT_EQ(remap.bounce, kind == 0 ? 0 : "QEMU"_signature);
  }
}

}  // namespace
}  // namespace lumvo::tests
