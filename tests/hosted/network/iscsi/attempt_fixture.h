// What the tests of the stored attempts, their keywords and their pages share: two cards, their attempts as the
// forms save them, the initiator name, "AttemptOrder" read back, and form hooks that keep each pop-up.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "network/iscsi/attempts.h"
#include "network/iscsi/keywords.h"
#include "tests/support/check.h"

namespace lumvo::tests {

inline constexpr uint8_t kCard[] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
inline constexpr uint8_t kOtherCard[] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x57};

inline MacAddress Mac(const uint8_t (&bytes)[6]) {
  MacAddress mac{};
  std::copy(std::begin(bytes), std::end(bytes), mac.address.Addr);
  mac.size = sizeof(bytes);
  return mac;
}

// An active attempt on a card, as the forms save it.
inline network::iscsi::IscsiAttemptRecord ActiveAttempt(uint8_t index, const uint8_t (&card)[6],
                                                        uint8_t enabled = network::iscsi::kAttemptEnabled) {
  using namespace network::iscsi;
  IscsiAttemptRecord attempt = DefaultAttempt(index);
  attempt.active = 1;
  attempt.enabled = enabled;
  FormatIscsiMacText(attempt.mac_text, BytesOf(card), 0);
  Must(SetFieldText(attempt.target_name, "iqn.2020-01.test:disk"));
  return attempt;
}

// Attempts of the first card with CHAP names and secrets, stored and put in "AttemptOrder" in that order.
inline void StoreChapAttempts(std::initializer_list<network::iscsi::IscsiAttemptRecord> attempts) {
  using namespace network::iscsi;
  std::vector<uint8_t> order;
  for (IscsiAttemptRecord attempt : attempts) {
    Must(SetFieldText(attempt.chap_name, "user"));
    Must(SetFieldText(attempt.chap_secret, "secret-of-12"));
    ASSERT_OK(WriteAttempt(attempt));
    order.push_back(attempt.attempt_index);
  }
  ASSERT_OK(WriteAttemptOrder(kAttemptOrderVariable, BytesAt(order.data(), order.size())));
}

inline void SetInitiatorName(network::iscsi::IscsiInitiatorName& names, std::string name) {
  size_t size = name.size() + 1;
  ASSERT_OK(names.Interface()->Set(names.Interface(), &size, name.data()));
}

inline std::vector<uint8_t> StoredOrder(TerminatedText name = network::iscsi::kAttemptOrderVariable) {
  const Buffer order = Must(network::iscsi::ReadAttemptOrder(name));
  return {order.begin(), order.end()};
}

template <size_t size>
std::u16string Shown(const CHAR16 (&text)[size]) {
  return std::u16string(BoundedText(text, size));
}

// Hooks of the forms that keep each pop-up's message and texts, and count the main page's refreshes.
struct PopUps : network::iscsi::FormHooks {
  void PopUp(TextId message, AsciiText first, AsciiText second) override {
    shown.push_back(message.id);
    arguments.emplace_back(std::string(first) + "|" + std::string(second));
  }
  Result<void> Show(network::iscsi::IscsiAttemptRecord& attempt, const network::iscsi::IscsiNicRecord&) override {
    attempt.help_string_id = 0x1000 + attempt.attempt_index;
    return {};
  }
  void RefreshMainFormAttempts() override { ++refreshes; }

  std::vector<uint16_t> shown;
  std::vector<std::string> arguments;
  int refreshes = 0;
};

}  // namespace lumvo::tests
