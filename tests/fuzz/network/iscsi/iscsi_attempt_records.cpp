// Whatever "Attempt 1" and "InitialAttemptOrder" hold, the slots are made sound again, a record reads back either as
// stored or as its slot's default, and a card's attempts load and fill the keyword area without a stray byte. The
// first byte is the length of the order, whose bytes follow; the rest is the record.
#include <algorithm>

#include "base/services/variable.h"
#include "network/iscsi/keywords.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"

using namespace lumvo;
using namespace lumvo::network::iscsi;

FUZZ(input) {
  static const auto& machine = *new tests::Machine({.memory = 16 * kMiB, .console = false});
  if (input.empty()) return;
  const size_t order_length = std::min<size_t>(input[0], input.size() - 1);
  const Bytes order = input.subspan(1, order_length);
  const Bytes record = input.subspan(1 + order_length);
  const size_t in_use = machine.PoolInUse();
  {
    for (uint8_t index = 1; index <= kMaxAttempts; ++index) Ignore(WriteAttempt(DefaultAttempt(index)));
    Ignore(WriteAttemptOrder(kInitialAttemptOrderVariable, order));
    if (!record.empty()) {
      const String name = AttemptVariableName(1).value();
      Ignore(WriteVariable(name, kIscsiConfigVendor, kAttemptVariableAttributes, record));
    }
    constexpr uint8_t kOrder[] = {1};
    Ignore(WriteAttemptOrder(kAttemptOrderVariable, BytesOf(kOrder)));
    tests::Require(CreateDefaultAttempts().has_value());

    const auto initial = ReadAttemptOrder(kInitialAttemptOrderVariable);
    tests::Require(initial.has_value());
    // Every slot has its place in it, however much else it holds.
    for (uint8_t index = 1; index <= kMaxAttempts; ++index) {
      tests::Require(std::find(initial->begin(), initial->end(), index) != initial->end());
    }
    const auto read = ReadAttempt(1);
    tests::Require(read.has_value() && read->attempt_index == 1);
    const IscsiAttemptRecord fallback = DefaultAttempt(1);
    tests::Require(BytesEqual(BytesOf(*read), record) || BytesEqual(BytesOf(*read), BytesOf(fallback)));

    IscsiDriverState state;
    MacAddress mac{};
    constexpr uint8_t kCard[] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
    std::copy(std::begin(kCard), std::end(kCard), mac.address.Addr);
    mac.size = sizeof(kCard);
    tests::Require(state.NoteNic(mac, 0, 0, 3, 0).has_value());
    Ignore(state.RefreshNicAttempts(false));
    Box<ISCSI_CONFIG_IFR_NVDATA> data = MakeBox<ISCSI_CONFIG_IFR_NVDATA>().value();
    FillAttemptKeywordArrays(state, *data);
  }
  tests::Require(machine.PoolInUse() == in_use);
}
