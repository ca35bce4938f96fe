// Stored attempts and their order as anything may have left them: loading a card's attempts ends with a status, every
// attempt in memory is active, of the card, of a valid index and terminated, and nothing is kept past the state.
#include "base/services/variable.h"
#include "network/iscsi/attempts.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"

using namespace lumvo;

FUZZ(input) {
  using namespace network::iscsi;
  static const auto& machine = *new tests::Machine({.memory = 16 * kMiB, .console = false});
  if (input.empty()) return;
  const size_t in_use = machine.PoolInUse();
  {
    // The first byte is the order's length; the order follows, then the records, one slot after another.
    const size_t order_size = std::min<size_t>(input[0] % 16, input.size() - 1);
    Ignore(WriteAttemptOrder(kAttemptOrderVariable, input.subspan(1, order_size)));
    Bytes rest = input.subspan(1 + order_size);
    for (uint8_t index = 1; index <= kMaxAttempts; ++index) {
      const size_t size = std::min(rest.size(), sizeof(IscsiAttemptRecord));
      const String name = AttemptVariableName(index).value();
      Ignore(size == 0 ? DeleteVariable(name, kIscsiConfigVendor)
                       : WriteVariable(name, kIscsiConfigVendor, kAttemptVariableAttributes, rest.first(size)));
      rest = rest.subspan(size);
    }
    const char name[] = "iqn.2020-01.test:initiator";
    Ignore(WriteVariable(kInitiatorNameVariable, kIscsiConfigVendor, kAttemptVariableAttributes, BytesOf(name)));
    Ignore(CreateDefaultAttempts());

    IscsiDriverState state;
    MacAddress mac{};
    mac.size = 6;
    mac.address.Addr[0] = 0x52;
    tests::Require(state.NoteNic(mac, 0, 0, 0, 0).has_value());
    Ignore(state.RefreshNicAttempts(input[0] & 0x80));
    char card[sizeof(IscsiAttemptRecord::mac_text)];
    FormatIscsiMacText(card, mac.View(), 0);
    for (const auto& attempt : state.Attempts()) {
      tests::Require(attempt->active && attempt->attempt_index >= 1 && attempt->attempt_index <= kMaxAttempts);
      tests::Require(FieldText(attempt->mac_text) == FieldText(card));
      tests::Require(FieldText(attempt->target_name).size() < sizeof(attempt->target_name));
      tests::Require(FieldText(attempt->chap_secret).size() < sizeof(attempt->chap_secret));
    }
    tests::Require(state.attempt_count == state.Attempts().size());
    for (uint8_t index = 1; index <= kMaxAttempts; ++index) {
      Ignore(DeleteVariable(AttemptVariableName(index).value(), kIscsiConfigVendor));
    }
    Ignore(DeleteVariable(kAttemptOrderVariable, kAttemptOrderVendor));
    Ignore(DeleteVariable(kInitialAttemptOrderVariable, kAttemptOrderVendor));
  }
  tests::Require(machine.PoolInUse() == in_use);
}
