// A target whose every byte is the fuzzer's: the initiator's PDUs go nowhere, and what it receives is the input, after
// whatever the fuzzer put in front of it.
#pragma once

#include <vector>

#include "network/iscsi/session.h"

namespace lumvo::tests {

// The clock stands still until a receive asks for more than is left; it then jumps to the caller's
// deadline, so a timeout costs no real waiting.
class ReplayedTarget : public network::iscsi::IscsiTransport {
 public:
  explicit ReplayedTarget(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  uint64_t Now() override { return now_; }
  // The first eight calls succeed and later ones fail, which bounds a login that keeps
  // reconnecting. The read position is kept, so a new connection reads on where the last one
  // stopped.
  Result<void> Connect(const network::iscsi::IscsiPortal&, uint64_t) override {
    return ++connects_ > kConnectLimit ? EFI_NO_RESPONSE : Result<void>();
  }
  Result<void> Send(std::span<const Bytes>) override { return {}; }
  Result<void> Receive(MutableBytes bytes, uint64_t deadline) override {
    // A short read delivers nothing and drops the rest: with 10 bytes left, a request for 48 moves
    // the position to the end, and later non-empty reads fail too. The position never passes the
    // size, so the subtraction cannot wrap.
    if (bytes.size() > bytes_.size() - position_) {
      position_ = bytes_.size();
      // Without a deadline there is no time to move the clock to, so the wait is ended by an
      // abort.
      if (deadline == network::iscsi::kNoDeadline) return EFI_ABORTED;
      now_ = deadline;
      return EFI_TIMEOUT;
    }
    std::copy_n(bytes_.begin() + ptrdiff_t(position_), bytes.size(), bytes.begin());
    position_ += bytes.size();
    return {};
  }
  void Disconnect() override {}
  Result<void> LookUpHostName(std::string_view, bool, MutableBytes address) override {
    address[0] = 192;
    return {};
  }

 private:
  static constexpr size_t kConnectLimit = 8;
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  size_t connects_ = 0;
  uint64_t now_ = 1;
};

inline constexpr uint8_t kFuzzedIsid[] = {0x80, 0, 0, 0, 0, 1};

// The low three bits choose and the others are ignored: 6 (binary 110) gives IPv4 with mutual
// CHAP. Names and secrets are filled in even when authentication is off.
inline network::iscsi::IscsiAttemptRecord FuzzedAttempt(uint8_t choice) {
  using namespace network::iscsi;
  IscsiAttemptRecord attempt{};
  attempt.target_port = kDefaultTargetPort;
  attempt.connect_timeout = 100;
  attempt.connect_retry_count = 1;
  std::copy(std::begin(kFuzzedIsid), std::end(kFuzzedIsid), attempt.isid);
  Ignore(SetFieldText(attempt.target_name, "iqn.2020-01.test:disk"));
  attempt.ip_mode = choice & 1 ? kIpModeIpv6 : kIpModeIpv4;
  attempt.authentication_type = choice >> 1 & 1 ? kAuthenticationChap : kAuthenticationNone;
  attempt.chap_type = choice >> 2 & 1 ? kChapMutual : kChapOneWay;
  Ignore(SetFieldText(attempt.chap_name, "user"));
  Ignore(SetFieldText(attempt.chap_secret, "initiator-secret"));
  Ignore(SetFieldText(attempt.reverse_chap_secret, "target-secret1"));
  return attempt;
}

}  // namespace lumvo::tests
