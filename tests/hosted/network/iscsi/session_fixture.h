// A session of a typical attempt against the scripted target, on a hosted machine.
#pragma once

#include <memory>

#include "network/iscsi/session.h"
#include "tests/hosted/network/iscsi/scripted_target.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

// Supplies a filled-in attempt record and a fixture that joins it to a scripted target. A test
// changes attempt or target.settings first, then calls Session, which builds the session once and
// returns that same one afterwards.
inline constexpr std::string_view kInitiatorName = "iqn.2020-01.test:initiator";
inline constexpr std::string_view kTargetName = "iqn.2020-01.test:disk";

inline network::iscsi::IscsiAttemptRecord TypicalAttempt() {
  using namespace network::iscsi;
  IscsiAttemptRecord attempt{};
  attempt.attempt_index = 1;
  attempt.enabled = 1;
  attempt.target_port = kDefaultTargetPort;
  attempt.connect_timeout = 1000;
  const uint8_t address[] = {192, 0, 2, 10};
  std::copy(std::begin(address), std::end(address), attempt.target_address);
  Must(SetFieldText(attempt.target_name, kTargetName));
  // The LUN sits in the second byte of the eight-byte field, so this is LUN 1.
  attempt.boot_lun[1] = 1;
  const uint8_t isid[] = {0x80, 0x12, 0x34, 0x56, 0x78, 0x9A};
  std::copy(std::begin(isid), std::end(isid), attempt.isid);
  attempt.authentication_type = kAuthenticationNone;
  return attempt;
}

class SessionTest : public ::testing::Test {
 protected:
  network::iscsi::IscsiSession& Session() {
    // Built on first use, so changes made to attempt before this call reach the constructor.
    if (!session_) session_ = std::make_unique<network::iscsi::IscsiSession>(target, attempt, kInitiatorName);
    return *session_;
  }

  // The login requests that the initiator sent.
  std::vector<Pdu> LoginRequests() const {
    std::vector<Pdu> requests;
    for (const Pdu& pdu : target.sent) {
      if (pdu.Opcode() == 0x03) requests.push_back(pdu);
    }
    return requests;
  }

  Machine machine;
  ScriptedTarget target;
  network::iscsi::IscsiAttemptRecord attempt = TypicalAttempt();

 private:
  // Declared last and so destroyed first, while the target it was built on still exists.
  std::unique_ptr<network::iscsi::IscsiSession> session_;
};

}  // namespace lumvo::tests
