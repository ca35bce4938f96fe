// Whatever a target answers to a login ends it with a status, without a stray byte written or a byte kept; the
// first input byte chooses the IP version and the authentication.
#include "tests/fuzz/fuzz.h"
#include "tests/fuzz/network/iscsi/replayed_target.h"
#include "tests/support/hosted/machine.h"

using namespace lumvo;

FUZZ(input) {
  static const auto& machine = *new tests::Machine({.memory = 16 * kMiB, .console = false});
  if (input.empty()) return;
  const size_t in_use = machine.PoolInUse();
  {
    tests::ReplayedTarget target({input.begin() + 1, input.end()});
    network::iscsi::IscsiSession session(target, tests::FuzzedAttempt(input[0]), "iqn.2020-01.test:initiator");
    const Result<void> outcome = session.RunIscsiLogin();
    tests::Require(outcome.has_value() == (session.State() == network::iscsi::SessionState::kLoggedIn));
  }
  tests::Require(machine.PoolInUse() == in_use);
}
