// What becomes of each physical-presence request, decided before the TPM or the console is asked.
#include "firmware_core/tpm/presence.h"

#include <gtest/gtest.h>

#include "base/tpm/presence_area.h"

namespace lumvo::firmware_core::tpm {
namespace {

using namespace lumvo::tpm;
using Kind = PresenceDecision::Kind;

constexpr uint32_t kSha1 = 1, kSha256 = 2, kSha384 = 4, kSm3 = 0x10;

TEST(PresenceRequests, OnlyWhatGivesUpTheTpmsContentsAsksTheConsole) {
  const struct {
    uint32_t operation;
    uint32_t parameter;
    Kind kind;
    uint32_t response;
    HierarchySetting setting;
  } cases[] = {
      {kNoOperation, 0, Kind::kAnswer, kPresenceSuccess, {}},
      {kLogAllDigests, 0, Kind::kAnswer, kPresenceSuccess, {}},
      {kEnableHierarchies, 0, Kind::kSetting, 0, {false, false}},
      {kDisableHierarchies, 0, Kind::kSetting, 0, {true, true}},
      {kDisableOwnerHierarchy, 0, Kind::kSetting, 0, {true, false}},
      {kClear, 0, Kind::kConfirm, 0, {}},
      {kChangeEps, 0, Kind::kConfirm, 0, {}},
      {kSetPcrBanks, kSha256 | kSha384, Kind::kConfirm, 0, {}},
      // A set of banks that the firmware cannot extend, or that the TPM does not have, is refused unasked.
      {kSetPcrBanks, kSm3, Kind::kAnswer, kPresenceFailure, {}},
      {kSetPcrBanks, 0, Kind::kAnswer, kPresenceFailure, {}},
      {kSetPcrBanks, kSha256 | 0x8, Kind::kAnswer, kPresenceFailure, {}},
      {kEnableClear, 0, Kind::kAnswer, kPresenceFailure, {}},
      {kEnableBlockSid, 0, Kind::kAnswer, kPresenceFailure, {}},
      {0xFFFFFFFF, 0, Kind::kAnswer, kPresenceFailure, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    const PresenceDecision decision = DecidePresenceRequest(test.operation, test.parameter, kSha1 | kSha256 | kSha384);
    EXPECT_EQ(decision.kind, test.kind);
    if (decision.kind == Kind::kAnswer) EXPECT_EQ(decision.response, test.response);
    if (decision.kind == Kind::kSetting) {
      EXPECT_EQ(decision.setting.owner_disabled, test.setting.owner_disabled);
      EXPECT_EQ(decision.setting.endorsement_disabled, test.setting.endorsement_disabled);
    }
  }
}

}  // namespace
}  // namespace lumvo::firmware_core::tpm
