// The TPM modules against TPMs that are honest, silent or lying.
#include "base/crypto/crypto.h"
#include "base/tpm/commands.h"
#include "firmware_core/pei/tpm_startup/startup.h"
#include "firmware_core/reset/flash_map.h"
#include "pei/lib/encryption.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "pei/tpm/modules.h"
#include "tests/support/check.h"
#include "tests/support/pei/fake_hypervisor.h"
#include "tests/support/pei/fake_pei.h"
#include "tests/support/pei/fake_tpm.h"
#include "tests/support/pei/guest_memory.h"
#include "uefi/lumvo/tpm_state.h"
#include "uefi/ppi/markers.h"

namespace lumvo::tests {
namespace {

using namespace pei;
using namespace pei::tpm;
using namespace lumvo::tpm;
using Message = FakeTpmMachine::Message;
using Silence = FakeTpmMachine::Silence;

constexpr uint32_t kTis = FakeTpmMachine::kTis, kFifo = FakeTpmMachine::kFifo, kCrb = FakeTpmMachine::kCrb;

// From hexadecimal digits; spaces are for the reader.
Message Hex(std::string digits) {
  std::erase(digits, ' ');
  Message bytes;
  for (size_t index = 0; index < digits.size(); index += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(index, 2), nullptr, 16)));
  }
  return bytes;
}

// A successful response to the query, with a true size.
Message Banks(const std::string& list) {
  Message response = Hex("8001 00000000 00000000 00 00000005" + list);
  response[5] = static_cast<uint8_t>(response.size());
  return response;
}

struct Guest : FakeTpmMachine {
  using FakeTpmMachine::FakeTpmMachine;

  Transport Probe() {
    EXPECT_OK(TpmProbeEntry());
    commands.clear();
    return Must(OpenTransport());
  }

  FakePei core;
};

TEST(TpmProbe, TellsInterfacesAndGenerationsApart) {
  const auto responding = [](const char* hex) { return [=](Guest& guest) { guest.responses = {Hex(hex)}; }; };
  const auto silent = [](Guest& guest) { guest.silence = Silence::kLocality; };
  const struct {
    uint32_t id;
    std::function<void(Guest&)> prepare;
    uint8_t interface, idle_bypass;
    EFI_GUID instance;
    double most_seconds;
  } cases[] = {
      {kFifo, {}, 1, 0xFF, Tpm20InstanceGuid, 0},
      {kCrb, {}, 2, 0, Tpm20InstanceGuid, 0},
      {kCrb | 0x200, {}, 2, 1, Tpm20InstanceGuid, 0},
      {kTis, responding("00C4 0000000A 00000026"), 0, 0xFF, Tpm12InstanceGuid, 0},
      {kTis, responding("00C4 00000009 00000000"), 0, 0xFF, Tpm20InstanceGuid, 0},
      {kTis, responding("00C4 0000002B 00000000"), 0, 0xFF, Tpm20InstanceGuid, 0},
      {kFifo, [](Guest& guest) { guest.present = false; }, 3, 0xFF, {}, 0},
      {0, {}, 3, 0xFF, {}, 0},
      {0x11, {}, 3, 0xFF, {}, 0},
      {kFifo, [](Guest& guest) { guest.capability = 0x20000000; }, 3, 0xFF, {}, 0},
      {kFifo, [](Guest& guest) { guest.SetHostBridge(0xFFFF); }, 3, 0xFF, {}, 0},
      {kCrb, [](Guest&) { StorePcd(kPcdTpmInterface, 3); }, 3, 0xFF, {}, 0},
      {kFifo, silent, 1, 0xFF, {}, 4},
      {kCrb, silent, 2, 0, {}, 4},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(&expected - cases);
    Guest guest(expected.id);
    if (expected.prepare) expected.prepare(guest);
    EXPECT_OK(TpmProbeEntry());
    EXPECT_EQ(LoadPcd(kPcdTpmInterface), expected.interface);
    EXPECT_EQ(LoadPcd(kPcdTpmCrbIdleBypass), expected.idle_bypass);
    EXPECT_EQ(LoadPcd(kPcdTpmInstance), expected.instance);
    EXPECT_EQ(CallLocatePpi(TpmAbsentPpi::kGuid).has_value(), expected.instance == EFI_GUID{});
    EXPECT_OK(CallLocatePpi(TpmDecisionPpi::kGuid));
    EXPECT_LE(guest.SecondsPassed(), expected.most_seconds);
  }
}

TEST(TpmTransport, GivesUpOnASilentTpm) {
  const std::tuple<uint32_t, Silence, EFI_STATUS, double> cases[] = {
      {kFifo, Silence::kReady, EFI_DEVICE_ERROR, 2},
      {kFifo, Silence::kBurst, EFI_DEVICE_ERROR, 0.75},
      {kFifo, Silence::kEndOfCommand, EFI_BUFFER_TOO_SMALL, 0.75},
      {kFifo, Silence::kResponseUntilCancelled, EFI_SUCCESS, 90},
      {kCrb, Silence::kReady, EFI_DEVICE_ERROR, 0.6},
      {kCrb, Silence::kResponse, EFI_DEVICE_ERROR, 92},
  };
  for (const auto& [id, silence, status, seconds] : cases) {
    SCOPED_TRACE(seconds);
    Guest guest(id);
    const Transport transport = guest.Probe();
    guest.silence = silence;
    EXPECT_STATUS(SendStartup(transport, TPM_SU_CLEAR), status);
    EXPECT_NEAR(guest.SecondsPassed() / 2, seconds, seconds / 50) << "the fake's waits take twice their time";
    EXPECT_TRUE(guest.IsAtRest());
  }
}

TEST(TpmTransport, RefusesLies) {
  const std::pair<Message, EFI_STATUS> cases[] = {
      {Banks("00000002 000B 03 FFFFFF 000C 01 FF"), EFI_SUCCESS},
      {Hex("00C4 0000000A 00000000"), EFI_UNSUPPORTED},
      {Hex("8001 00000009 00000000"), EFI_DEVICE_ERROR},
      {Hex("8001 0000040C 00000000"), EFI_BUFFER_TOO_SMALL},
      {Hex("8001 00000013 00000101 00 00000005 00000000"), EFI_DEVICE_ERROR},
      {Banks("0000"), EFI_DEVICE_ERROR},
      {Banks("00000002 000B 03 FFFFFF"), EFI_DEVICE_ERROR},
      {Banks("00000001 000B 03 FFFF"), EFI_DEVICE_ERROR},
      {Banks("00000001 000B 04 FFFFFFFF"), EFI_DEVICE_ERROR},
      {Banks("00000006" + std::string(72, '0')), EFI_DEVICE_ERROR},
  };
  for (const uint32_t id : {kFifo, kCrb}) {
    Guest guest(id);
    const Transport transport = guest.Probe();
    for (const auto& lie : cases) {
      guest.responses = {lie.first};
      EXPECT_STATUS(ReadActivePcrBanks(transport), lie.second) << &lie - cases;
      EXPECT_TRUE(guest.IsAtRest());
    }
    EXPECT_EQ(guest.commands.back(), Hex("8001 00000016 0000017A 00000005 00000000 00000001"));
  }
}

TEST(TpmHierarchyLock, SetsAPasswordAsLongAsTheLargestDigest) {
  const std::pair<Message, uint8_t> cases[] = {{Banks("00000002 000C 03 FFFFFF 000B 03 FFFFFF"), 48},
                                               {Banks("00000001 0004 03 FFFFFF"), 20},
                                               {Banks("00000002 0012 03 FFFFFF 000E 03 FFFFFF"), 32},
                                               {Banks("00000001 000D 03 FFFFFF"), 64},
                                               {Banks("00000002 000D 03 FFFFFF"), 20}};
  for (const auto& [banks, length] : cases) {
    Guest guest(kCrb);
    const Transport transport = guest.Probe();
    guest.responses = {banks};
    ProtectPlatformHierarchy(transport);
    Message expected = Hex("8002 00000000 00000129 4000000C 00000009 40000009 0000 00 0000 0000");
    expected[5] = 29 + length;
    expected[28] = length;
    const Bytes command = guest.commands.at(1);
    EXPECT_EQ(ToVector(command.first(29)), expected);
    EXPECT_EQ(std::set(command.begin() + 29, command.end()).size(), length) << "a reading of the timer for each byte";
  }
}

TEST(TpmHierarchyLock, ActsOnlyOnResumeWithAStartedTpm) {
  for (const auto& [resuming, started] : {std::pair(true, true), {true, false}, {false, true}}) {
    Guest guest(kFifo);
    guest.Probe();
    if (resuming) guest.core.boot_mode = BOOT_ON_S3_RESUME;
    if (started) EXPECT_OK(firmware_core::pei::tpm_startup::TpmStartupEntry());
    EXPECT_OK(TpmHierarchyLockEntry());
    guest.commands.clear();
    EXPECT_OK(InstallMarkerPpi<EFI_PEI_END_OF_PEI_PHASE_PPI>());
    EXPECT_EQ(guest.commands.size(), resuming && started ? 2U : 0U);
  }
}

// PCR 0 gets the version and the two volumes as the flash map places them, in the active banks only, and the HOB
// holds the very records that were extended. A TPM that will not name its banks is started without them.
TEST(TpmStartup, MeasuresTheFlashIntoTheActiveBanks) {
  using firmware_core::reset::FlashMap;
  Guest guest(kCrb);
  guest.Probe();
  const MutableBytes flash = BytesIn(firmware_core::reset::kCodeFlashArea);
  Store(flash, 0, FlashMap{.pei_volume_size = 0x100, .packed_dxe_volume_size = 0x80});
  for (size_t index = sizeof(FlashMap); index < 0x200; ++index) flash[index] = static_cast<uint8_t>(index);
  guest.responses = {Hex("8001 0000000A 00000000"), Banks("00000002 0004 03 000000 000B 03 FFFFFF")};
  EXPECT_OK(firmware_core::pei::tpm_startup::TpmStartupEntry());

  auto* hob = FindGuidHob(TpmEventsHob::kGuid);
  ASSERT_NE(hob, nullptr);
  ByteReader whole(HobData(*hob));
  ByteReader reader(Must(whole.Take(Must(whole.Read<TpmEventsHob>()).records_size)));
  const Bytes blobs[] = {flash.subspan(sizeof(FlashMap), 0x100), flash.subspan(sizeof(FlashMap) + 0x100, 0x80)};
  ASSERT_EQ(guest.commands.size(), 5U);  // the start-up, the banks, three extensions
  for (size_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    const EventRecord record = Must(EventRecord::Read(reader, 0x2));
    EXPECT_EQ(record.pcr, 0U);
    EXPECT_EQ(record.type, index == 0 ? EV_S_CRTM_VERSION : EV_EFI_PLATFORM_FIRMWARE_BLOB2);
    uint8_t digest[SHA256_DIGEST_SIZE];
    ASSERT_OK(
        crypto::HashBytes(crypto::kCertHashAlgorithmTable[1], index == 0 ? record.data : blobs[index - 1], digest));
    EXPECT_EQ(ToVector(record.digests.digests[0].View()), ToVector(digest));
    const Message& extension = guest.commands.at(2 + index);
    Message expected = Hex("00000001 000B");
    expected.insert(expected.end(), std::begin(digest), std::end(digest));
    EXPECT_EQ(ToVector(Bytes(extension).last(expected.size())), expected);
    if (index > 0) {
      const auto tail = Load<UEFI_PLATFORM_FIRMWARE_BLOB>(record.data.last(sizeof(UEFI_PLATFORM_FIRMWARE_BLOB)));
      EXPECT_EQ(tail.BlobBase, AddressOf(blobs[index - 1].data()));
      EXPECT_EQ(tail.BlobLength, blobs[index - 1].size());
    }
  }
  EXPECT_TRUE(reader.AtEnd());

  Guest mute(kCrb);
  mute.Probe();
  mute.responses = {Hex("8001 0000000A 00000000"), Hex("8001 0000000A 00000101")};
  EXPECT_OK(firmware_core::pei::tpm_startup::TpmStartupEntry());
  EXPECT_EQ(FindGuidHob(TpmEventsHob::kGuid), nullptr);
  EXPECT_EQ(mute.commands.size(), 2U);
}

TEST(TpmRegisterMap, SharesTheRegistersUnderSevEsAndNewTablesKeepThat) {
  const std::tuple<uint64_t, size_t, bool> cases[] = {
      {FakeSevHost::kSev, SIZE_MAX, false}, {FakeSevHost::kSevEs, SIZE_MAX, true}, {FakeSevHost::kSevEs, 0, false}};
  for (const auto& [status, allocations, shared] : cases) {
    InNewProcess([&] {
      FakeSevHost host(status);
      FakePei core;
      core.SkipBringUp();
      StorePcd(kPcdEncryptionMask, FakeSevHost::kCBit);
      const auto expect_states = [&] {
        for (uint64_t page = 0xFED3F000; page <= 0xFED45000; page += EFI_PAGE_SIZE) {
          EXPECT_EQ(host.IsShared(page), shared && page >= 0xFED40000 && page < 0xFED45000) << page;
        }
      };
      core.allocations_left = allocations;
      EXPECT_STATUS(TpmMmioMapEntry(), EFI_ABORTED);
      EXPECT_OK(CallLocatePpi(TpmRangeMappedPpi::kGuid));
      expect_states();

      core.allocations_left = SIZE_MAX;
      const PageTables tables = Must(PageTables::Create(FakeSevHost::kCBit, AllocateTablePage));
      EXPECT_OK(tables.MapIdentity(0, 4 * kGiB, kLevel1GiB));
      EXPECT_OK(KeepPagesShared(tables));
      WriteCr3(tables.Root());
      expect_states();
    });
  }
}

}  // namespace
}  // namespace lumvo::tests
