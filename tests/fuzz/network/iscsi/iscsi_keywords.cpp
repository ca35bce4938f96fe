// Whatever keyword configuration is routed to the iSCSI forms, the attempts in memory and in their variables stay
// sound and alike, the order names each attempt once, and no memory is kept. The first byte chooses the field: one
// of the list and card texts, or an attempt's value, whose bytes the rest of the input is; 0xFF routes the rest as
// the text of a configuration.
#include "base/hii/config_string.h"
#include "base/services/variable.h"
#include "network/iscsi/keywords.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"

using namespace lumvo;
using namespace lumvo::network::iscsi;

namespace {

constexpr uint8_t kCard[] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
constexpr uint8_t kRawConfiguration = 0xFF;
constexpr size_t kFixedOffsets[] = {
    0,
    offsetof(ISCSI_CONFIG_IFR_NVDATA, MacAddressText),
    offsetof(ISCSI_CONFIG_IFR_NVDATA, NewAttemptOrderText),
    offsetof(ISCSI_CONFIG_IFR_NVDATA, AddAttemptsText),
    offsetof(ISCSI_CONFIG_IFR_NVDATA, DeleteAttemptsText),
    offsetof(ISCSI_CONFIG_IFR_NVDATA, DisplayAttemptList),
};

struct QuietHooks : FormHooks {
  void PopUp(TextId, AsciiText, AsciiText) override {}
  Result<void> Show(IscsiAttemptRecord&, const IscsiNicRecord&) override { return {}; }
  void RefreshMainFormAttempts() override {}
};

// Three attempts on the card, the last disabled, and an initiator name.
void StoreAttempts() {
  for (uint8_t index = 1; index <= kMaxAttempts; ++index) {
    IscsiAttemptRecord attempt = DefaultAttempt(index);
    if (index <= 3) {
      attempt.active = 1;
      attempt.enabled = index == 3 ? kAttemptDisabled : kAttemptEnabled;
      FormatIscsiMacText(attempt.mac_text, BytesOf(kCard), 0);
    }
    Ignore(WriteAttempt(attempt));
  }
  constexpr uint8_t kOrder[] = {1, 2, 3};
  Ignore(WriteAttemptOrder(kAttemptOrderVariable, BytesOf(kOrder)));
  constexpr char kName[] = "iqn.2020-01.test:initiator";
  Ignore(WriteVariable(kInitiatorNameVariable, kIscsiConfigVendor, kAttemptVariableAttributes, BytesOf(kName)));
}

}  // namespace

FUZZ(input) {
  static const auto& machine = *new tests::Machine({.memory = 16 * kMiB, .console = false});
  if (input.empty()) return;
  StoreAttempts();
  const size_t in_use = machine.PoolInUse();
  {
    IscsiDriverState state;
    MacAddress mac{};
    std::copy(std::begin(kCard), std::end(kCard), mac.address.Addr);
    mac.size = sizeof(kCard);
    tests::Require(state.NoteNic(mac, 0, 0, 3, 0).has_value() && state.RefreshNicAttempts(false).has_value());

    QuietHooks hooks;
    String elements;
    const Bytes value = input.subspan(1);
    const uint8_t choice = input[0];
    if (choice == kRawConfiguration) {
      const std::u16string text = tests::WideText(value);
      Ignore(RouteKeywordConfiguration(state, text, hooks));
    } else {
      constexpr size_t kFixed = std::size(kFixedOffsets);
      size_t offset = 0;
      size_t width = 0;
      if (choice < kFixed) {
        offset = kFixedOffsets[choice];
        width = kFormKeywordTextLength * sizeof(CHAR16);
      } else {
        const AttemptFieldSpec& spec = kAttemptFields[(choice - kFixed) % kAttemptFields.size()];
        const auto attempt = static_cast<uint8_t>((choice - kFixed) / kAttemptFields.size() % kFormAttemptSlots + 1);
        offset = spec.KeywordOffset(attempt);
        width = spec.width;
      }
      if (AppendBlockValue(elements, offset, value.first(std::min(value.size(), width)))) {
        Ignore(RouteKeywordConfiguration(state, elements.View(), hooks));
      }
    }

    // Memory and the variables agree, and each stored record reads back as sound.
    for (const auto& attempt : state.Attempts()) {
      const auto stored = ReadAttempt(attempt->attempt_index);
      tests::Require(stored.has_value() && BytesEqual(BytesOf(*stored), BytesOf(*attempt)));
    }
    const auto order = ReadAttemptOrder(kAttemptOrderVariable);
    tests::Require(order.has_value() && order->size() <= kMaxAttempts);
    bool seen[kMaxAttempts + 1] = {};
    for (uint8_t index : *order) {
      tests::Require(index >= 1 && index <= kMaxAttempts && !seen[index]);
      seen[index] = true;
    }
    Box<ISCSI_CONFIG_IFR_NVDATA> data = MakeBox<ISCSI_CONFIG_IFR_NVDATA>().value();
    FillAttemptKeywordArrays(state, *data);
  }
  tests::Require(machine.PoolInUse() == in_use);
}
