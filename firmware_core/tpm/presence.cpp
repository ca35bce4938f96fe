// The area is the host's and survives resets; a request leaves it once it has been answered, so a reset in the middle
// of one (the allocation's own) does not repeat it.
#include "firmware_core/tpm/presence.h"

#include "base/print/console.h"
#include "base/services/keys.h"
#include "base/services/variable.h"
#include "base/tpm/commands.h"
#include "base/tpm/presence_area.h"
#include "firmware_core/tpm/tcg2.h"
#include "pcd/client.h"
#include "pcd/platform_io.h"

namespace lumvo::firmware_core::tpm {
namespace {

using namespace lumvo::tpm;
using pcd::ReadPcd;

constexpr EFI_GUID kPresenceSettingsGuid = "C621F0AF-9950-4E18-97AE-137BBF273DD5"_guid;
constexpr TerminatedText kHierarchySettingName = u"TpmHierarchySetting";
// Set for the reset that gives up an unhashable bank, so that a TPM that keeps it costs no second one.
constexpr TerminatedText kBankResetName = u"TpmBankReset";
// Without EFI_VARIABLE_RUNTIME_ACCESS the two variables survive a reset but are out of reach of
// the runtime services once the boot services have ended.
constexpr uint32_t kSettingAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

Result<PresenceArea> OpenPresenceArea() {
  const FwCfg fw_cfg = pcd::InitFwCfgAccess();
  const QemuTpmConfig config = TRY(ReadTpmConfig(fw_cfg));
  const PresenceArea area(config.area_address);
  area.Initialise(config.tpm_version);
  return area;
}

Result<Transport> OpenTransport() {
  const Transport transport =
      TRY(Transport::Open(TpmInterface{ReadPcd(kPcdTpmInterface)}, ReadPcd(kPcdTpmCrbIdleBypass) != 0));
  TRY(transport.RequestLocality0());
  return transport;
}

// The TPM's banks, as TCG2's bits, and their selections for an allocation.
Result<TPML_PCR_SELECTION> ReadBanks(const Transport& transport) { return ReadActivePcrBanks(transport); }

// Counts a bank as soon as the TPM lists it, even with no PCR selected in it, so the result is
// what the TPM has and not what is active. SHA-1 and SHA-256 listed give 0x1 | 0x2 = 0x3.
uint32_t BitsOf(const TPML_PCR_SELECTION& banks) {
  uint32_t bits = 0;
  for (const auto& bank : std::span(banks.pcrSelections, banks.count)) bits |= BankBit(bank.hash);
  return bits;
}

Result<void> Carry(const Transport& transport, uint32_t operation, uint32_t parameter) {
  switch (operation) {
    // A TPM refuses the clear while its disableClear attribute is set, so that is taken back
    // first; if this fails, the clear is not tried.
    case kClear: TRY(SendClearControl(transport, false)); return SendClear(transport);
    case kSetPcrBanks: return SendPcrAllocate(transport, TRY(ReadBanks(transport)), parameter);
    case kChangeEps: return SendChangeEps(transport);
    default: return EFI_UNSUPPORTED;
  }
}

// The names stand in the order of TCG2's bits, the index being the bit number: 0x6 prints SHA-256
// and SHA-384.
void DescribeBanks(uint32_t banks) {
  constexpr const CHAR16* kNames[] = {u"SHA-1", u"SHA-256", u"SHA-384", u"SHA-512"};
  for (size_t bit = 0; bit < std::size(kNames); ++bit) {
    if ((banks & (1U << bit)) != 0) PrintToConsole(u" %s", Text(kNames[bit]));
  }
}

// The default text speaks for kChangeEps, the one other operation that DecidePresenceRequest sends
// to confirmation; a further one needs its own case here and in Carry.
bool Confirm(uint32_t operation, uint32_t parameter) {
  PrintToConsole(u"\r\nThe TPM has been asked, by its setup page or the operating system, to ");
  switch (operation) {
    case kClear: PrintToConsole(u"clear its owner's keys and passwords"); break;
    case kSetPcrBanks:
      PrintToConsole(u"keep PCR banks of");
      DescribeBanks(parameter);
      break;
    default: PrintToConsole(u"change its endorsement seed, which makes its endorsement keys void"); break;
  }
  PrintToConsole(u".\r\nPress Y to do so, or any other key to refuse.\r\n");
  const EFI_INPUT_KEY key = AwaitKey();
  return key.UnicodeChar == u'Y' || key.UnicodeChar == u'y';
}

HierarchySetting ReadHierarchySetting() {
  return ReadVariable<HierarchySetting>(kHierarchySettingName, kPresenceSettingsGuid).value_or(HierarchySetting{});
}

// A reset of the TPM enables both hierarchies again, so the stored choice is applied anew at each
// boot. Without the variable both stay enabled.
void ApplyHierarchySetting(const Transport& transport) {
  const HierarchySetting setting = ReadHierarchySetting();
  if (setting.owner_disabled) Ignore(SendHierarchyControl(transport, TPM_RH_OWNER, false));
  if (setting.endorsement_disabled) Ignore(SendHierarchyControl(transport, TPM_RH_ENDORSEMENT, false));
}

// Gives the answer to leave in the area.
uint32_t CarryOut(const Transport& transport, uint32_t operation, uint32_t parameter) {
  // A TPM whose banks cannot be read counts as having none: with 0 supported, a bank request
  // fails, while the decision on other operations does not depend on it.
  const Result<TPML_PCR_SELECTION> banks = ReadBanks(transport);
  const PresenceDecision decision = DecidePresenceRequest(operation, parameter, banks ? BitsOf(*banks) : 0);
  switch (decision.kind) {
    case PresenceDecision::kAnswer: return decision.response;
    case PresenceDecision::kSetting: {
      const bool stored =
          WriteVariable(kHierarchySettingName, kPresenceSettingsGuid, kSettingAttributes, BytesOf(decision.setting))
              .has_value();
      return stored ? kPresenceSuccess : kPresenceFailure;
    }
    case PresenceDecision::kConfirm:
      if (!Confirm(operation, parameter)) return kPresenceUserAbort;
      return Carry(transport, operation, parameter) ? kPresenceSuccess : kPresenceFailure;
  }
  return kPresenceFailure;
}

}  // namespace

PresenceDecision DecidePresenceRequest(uint32_t operation, uint32_t parameter, uint32_t supported_banks) {
  switch (operation) {
    case kNoOperation:
    case kLogAllDigests: return {PresenceDecision::kAnswer, kPresenceSuccess};
    case kEnableHierarchies: return {PresenceDecision::kSetting, 0, {false, false}};
    case kDisableHierarchies: return {PresenceDecision::kSetting, 0, {true, true}};
    // The setting is replaced whole, so this also lifts an earlier request's hold on the
    // endorsement hierarchy.
    case kDisableOwnerHierarchy: return {PresenceDecision::kSetting, 0, {true, false}};
    case kClear:
    case kChangeEps: return {PresenceDecision::kConfirm};
    case kSetPcrBanks:
      // A set that the firmware could not extend, or that names banks the TPM does not have, is refused unasked.
      if ((parameter & kHashableBanks) == 0 || (parameter & ~supported_banks) != 0) {
        // With supported_banks of 0x6, a parameter of 0x2 goes on to the question, 0x1 fails
        // because 0x1 & ~0x6 is 0x1, and 0 fails for naming no hashable bank.
        return {PresenceDecision::kAnswer, kPresenceFailure};
      }
      return {PresenceDecision::kConfirm};
    default: return {PresenceDecision::kAnswer, kPresenceFailure};
  }
}

void CarryOutPresenceRequests() {
  if (!MeasuresBoot()) return;
  const Result<Transport> transport = OpenTransport();
  if (!transport) return;
  // An area that cannot be opened only skips the request; the stored hierarchy setting is applied
  // below all the same.
  if (const Result<PresenceArea> area = OpenPresenceArea()) {
    const uint32_t operation = area->ReadWord(kRequest);
    if (operation != kNoOperation) {
      const uint32_t parameter = area->ReadWord(kRequestParameter);
      const uint32_t response = CarryOut(*transport, operation, parameter);
      area->Answer(operation, response);
      if (operation == kSetPcrBanks && response == kPresenceSuccess) {
        // The TPM takes up a new allocation only at its own next reset. The answer is already in
        // the area by now, as nothing after this call runs.
        RuntimeServices().ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
      }
    }
  }
  // Comes after the request, so that a setting stored just now counts in this boot already.
  ApplyHierarchySetting(*transport);
}

void GiveUpUnhashableBanks(const Transport& transport, uint32_t active_banks) {
  const bool reset_before = ReadVariable<uint8_t>(kBankResetName, kPresenceSettingsGuid).has_value();
  if ((active_banks & ~kHashableBanks) == 0) {
    // No unhashable bank is active any more, so the mark goes, and one that turns up later gets a
    // reset of its own.
    if (reset_before) Ignore(DeleteVariable(kBankResetName, kPresenceSettingsGuid));
    return;
  }
  if (reset_before) return;
  const Result<TPML_PCR_SELECTION> banks = ReadBanks(transport);
  if (!banks) return;
  uint32_t kept = active_banks & kHashableBanks;
  // When only unhashable banks are active, SHA-256 is turned on in their place if the TPM lists
  // it. If it does not, kept stays 0 and no allocation is sent.
  if (kept == 0) kept = BitsOf(*banks) & BankBit(TPM_ALG_SHA256);
  if (kept == 0 || !SendPcrAllocate(transport, *banks, kept)) return;
  // The mark must be stored before the reset: without it, a TPM that keeps the bank would reset
  // the machine at every boot. A failed write therefore gives up the reset.
  if (!WriteVariable(kBankResetName, kPresenceSettingsGuid, kSettingAttributes, BytesOf(uint8_t{1}))) return;
  RuntimeServices().ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

Result<void> RequestActivePcrBanks(uint32_t banks) {
  const Result<PresenceArea> area = OpenPresenceArea();
  if (!area) return EFI_UNSUPPORTED;
  area->StoreRequest(kSetPcrBanks, banks);
  return {};
}

Result<std::optional<uint32_t>> ReadResultOfPcrBanksRequest() {
  const Result<PresenceArea> area = OpenPresenceArea();
  if (!area) return EFI_UNSUPPORTED;
  if (area->ReadWord(kLastRequest) != kSetPcrBanks) return std::optional<uint32_t>();
  return std::optional<uint32_t>(area->ReadWord(kResponse));
}

}  // namespace lumvo::firmware_core::tpm
