// The attempts in their variables and in memory: the default slots, damaged records, loading a card's attempts,
// deleting and reordering them, forgetting a card, and the initiator name.
#include "network/iscsi/attempts.h"

#include <string>
#include <vector>

#include "base/services/variable.h"
#include "tests/hosted/network/iscsi/attempt_fixture.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

void StoreOrder(TerminatedText name, std::vector<uint8_t> order) {
  ASSERT_OK(WriteAttemptOrder(name, BytesAt(order.data(), order.size())));
}

void StoreRaw(uint8_t index, Bytes bytes) {
  ASSERT_OK(WriteVariable(Must(AttemptVariableName(index)), kIscsiConfigVendor, kAttemptVariableAttributes, bytes));
}

bool IsDefault(const IscsiAttemptRecord& record) {
  const IscsiAttemptRecord expected = DefaultAttempt(record.attempt_index);
  return BytesEqual(BytesOf(record), BytesOf(expected));
}

std::vector<uint8_t> Loaded(const IscsiDriverState& state) {
  std::vector<uint8_t> indexes;
  for (const auto& attempt : state.Attempts()) indexes.push_back(attempt->attempt_index);
  return indexes;
}

struct RecordingHooks : AttemptHooks {
  bool Discover(IscsiAttemptRecord& attempt, bool ipv6) override {
    discovered.push_back({attempt.attempt_index, ipv6});
    return true;
  }
  Result<void> Show(IscsiAttemptRecord& attempt, const IscsiNicRecord&) override {
    attempt.help_string_id = 0x1000 + attempt.attempt_index;
    return {};
  }
  void RefreshMainFormAttempts() override { ++refreshes; }

  std::vector<std::pair<uint8_t, bool>> discovered;
  int refreshes = 0;
};

class IscsiAttempts : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(CreateDefaultAttempts());
    SetInitiatorName(names_, "iqn.2020-01.test:initiator");
  }

  // Stores the attempts and puts them in "AttemptOrder" in that order.
  void Activate(std::initializer_list<IscsiAttemptRecord> attempts) {
    std::vector<uint8_t> order;
    for (const IscsiAttemptRecord& attempt : attempts) {
      ASSERT_OK(WriteAttempt(attempt));
      order.push_back(attempt.attempt_index);
    }
    StoreOrder(kAttemptOrderVariable, order);
  }

  Machine machine_;
  IscsiInitiatorName names_;
  RecordingHooks hooks_;
  IscsiDriverState state_{&hooks_};
};

TEST_F(IscsiAttempts, TheSlotsStartAsDefaultsAndAShortInitialOrderCostsNoOtherAttempt) {
  EXPECT_EQ(StoredOrder(kInitialAttemptOrderVariable), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}));
  const IscsiAttemptRecord eighth = Must(ReadAttempt(8));
  EXPECT_EQ(FieldText(eighth.attempt_name), "Attempt 8");
  EXPECT_EQ(eighth.target_port, 3260);
  EXPECT_EQ(eighth.connect_timeout, 1000);
  EXPECT_EQ(eighth.authentication_type, kAuthenticationChap);
  EXPECT_EQ(eighth.active, 0);

  // The user's attempt 2 is named by the short order, attempt 5 is not but is sound: both stay. Slot 7 is gone.
  ASSERT_OK(WriteAttempt(ActiveAttempt(2, kCard)));
  ASSERT_OK(WriteAttempt(ActiveAttempt(5, kCard)));
  ASSERT_OK(DeleteVariable(Must(AttemptVariableName(7)), kIscsiConfigVendor));
  StoreOrder(kInitialAttemptOrderVariable, {2, 0, 9, 2});
  ASSERT_OK(CreateDefaultAttempts());
  EXPECT_EQ(StoredOrder(kInitialAttemptOrderVariable), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Must(ReadAttempt(2)).active, 1);
  EXPECT_EQ(Must(ReadAttempt(5)).active, 1);
  EXPECT_TRUE(IsDefault(Must(ReadAttempt(7))));
}

TEST_F(IscsiAttempts, ADamagedRecordReadsAsTheDefaultOfItsSlot) {
  IscsiAttemptRecord wrong_index = ActiveAttempt(4, kCard);
  wrong_index.attempt_index = 5;
  IscsiAttemptRecord unterminated = ActiveAttempt(4, kCard);
  std::fill(std::begin(unterminated.chap_secret), std::end(unterminated.chap_secret), 'x');
  const IscsiAttemptRecord sound = ActiveAttempt(4, kCard);
  const std::array<uint8_t, sizeof(sound) + 1> long_record{};
  const std::pair<const char*, Bytes> cases[] = {
      {"short", BytesOf(sound).first(sizeof(sound) - 1)},
      {"long", BytesOf(long_record)},
      {"wrong index", BytesOf(wrong_index)},
      {"unterminated", BytesOf(unterminated)},
  };
  for (const auto& [name, bytes] : cases) {
    StoreRaw(4, bytes);
    const IscsiAttemptRecord record = Must(ReadAttempt(4));
    EXPECT_TRUE(IsDefault(record) && record.attempt_index == 4) << name;
  }
  StoreRaw(4, BytesOf(sound));
  EXPECT_EQ(Must(ReadAttempt(4)).active, 1);
  ASSERT_OK(DeleteVariable(Must(AttemptVariableName(4)), kIscsiConfigVendor));
  EXPECT_STATUS(ReadAttempt(4), EFI_NOT_FOUND);
  EXPECT_STATUS(ReadAttempt(9), EFI_INVALID_PARAMETER);
}

TEST_F(IscsiAttempts, TheMacTextIsUpperCaseWithALowerCaseVlanSuffix) {
  IscsiAttemptRecord record{};
  FormatIscsiMacText(record.mac_text, BytesOf(kCard), 0);
  EXPECT_EQ(FieldText(record.mac_text), "52:54:00:12:34:56");
  const uint8_t mac[] = {0xAB, 0x0C};
  FormatIscsiMacText(record.mac_text, BytesOf(mac), 0x0ABC);
  EXPECT_EQ(FieldText(record.mac_text), "AB:0C\\0abc");
  // The largest MAC fits the field with room for its terminator.
  const std::array<uint8_t, 32> longest{};
  FormatIscsiMacText(record.mac_text, BytesOf(longest), 0xFFFF);
  EXPECT_EQ(FieldText(record.mac_text).size(), sizeof(record.mac_text) - 1);
}

TEST_F(IscsiAttempts, TheStoredAttemptsOfACardSayWhetherItNeedsDhcpAndDns) {
  struct Row {
    const char* what;
    void (*change)(IscsiAttemptRecord&);
    bool ipv6;
    bool dhcp;
    bool dns;
  };
  const Row rows[] = {
      {"static, by address", [](IscsiAttemptRecord&) {}, false, false, false},
      {"initiator from DHCP", [](IscsiAttemptRecord& a) { a.initiator_info_from_dhcp = 1; }, false, true, false},
      {"target from DHCP", [](IscsiAttemptRecord& a) { a.target_info_from_dhcp = 1; }, false, true, true},
      {"by host name", [](IscsiAttemptRecord& a) { a.dns_mode = 1; }, false, false, true},
      {"automatic, over IPv6", [](IscsiAttemptRecord& a) { a.ip_mode = kIpModeAutomatic; }, true, true, false},
      // DHCP is asked of the version that the attempt runs on; a name is looked up whichever it is.
      {"IPv4 from DHCP, over IPv6", [](IscsiAttemptRecord& a) { a.initiator_info_from_dhcp = a.dns_mode = 1; }, true,
       false, true},
      {"disabled", [](IscsiAttemptRecord& a) { a.enabled = kAttemptDisabled, a.target_info_from_dhcp = 1; }, false,
       false, false},
      {"not active", [](IscsiAttemptRecord& a) { a.active = 0, a.target_info_from_dhcp = 1; }, false, false, false},
      {"another card",
       [](IscsiAttemptRecord& a) {
         FormatIscsiMacText(a.mac_text, BytesOf(kOtherCard), 0);
         a.dns_mode = 1;
       },
       false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    IscsiAttemptRecord attempt = ActiveAttempt(2, kCard, kAttemptEnabledForMpio);
    row.change(attempt);
    // The order names a damaged slot too, which counts for nothing.
    Activate({ActiveAttempt(1, kCard, kAttemptDisabled), attempt});
    StoreRaw(3, BytesOf("short"));
    StoreOrder(kAttemptOrderVariable, {1, 2, 3, 0, 9});
    const AttemptNeeds needs = NeedsOfStoredAttempts("52:54:00:12:34:56", row.ipv6);
    EXPECT_EQ(needs.dhcp, row.dhcp);
    EXPECT_EQ(needs.dns, row.dns);
  }
}

TEST_F(IscsiAttempts, RefreshLoadsTheActiveAttemptsOfTheCurrentCardInTheirOrder) {
  IscsiAttemptRecord dhcp = ActiveAttempt(1, kCard);
  dhcp.initiator_info_from_dhcp = 1;
  IscsiAttemptRecord automatic = ActiveAttempt(2, kCard);
  automatic.ip_mode = kIpModeAutomatic;
  IscsiAttemptRecord inactive = ActiveAttempt(5, kCard);
  inactive.active = 0;
  Activate({ActiveAttempt(4, kCard, kAttemptDisabled), dhcp, ActiveAttempt(3, kOtherCard), automatic, inactive});

  // Nothing loads before a card is known, nor without an order.
  EXPECT_STATUS(state_.RefreshNicAttempts(false), EFI_NOT_FOUND);
  ASSERT_OK(state_.NoteNic(Mac(kCard), 0, 0, 3, 0));
  ASSERT_OK(state_.RefreshNicAttempts(false));
  EXPECT_EQ(Loaded(state_), std::vector<uint8_t>({4, 1, 2}));
  EXPECT_EQ(state_.InitiatorName(), "iqn.2020-01.test:initiator");
  EXPECT_EQ(state_.attempt_count, 3);
  EXPECT_EQ(state_.single_path_count, 2);
  EXPECT_EQ(state_.valid_single_path_count, 2);
  EXPECT_EQ(hooks_.discovered, (std::vector<std::pair<uint8_t, bool>>{{1, false}, {2, false}}));
  // What the load set is stored: the automatic attempt is configured for IPv4 and takes everything from DHCP.
  const IscsiAttemptRecord stored = Must(ReadAttempt(2));
  EXPECT_EQ(stored.auto_configured_mode, kAutoConfiguredIpv4);
  EXPECT_EQ(stored.target_info_from_dhcp, 1);
  EXPECT_EQ(stored.dhcp_succeeded, 1);
  EXPECT_EQ(stored.nic_index, 1);
  EXPECT_EQ(state_.FindAttemptByIndex(1)->help_string_id, 0x1001);

  // A Start over IPv6 moves the automatic attempt to IPv6 and asks again; the IPv4 attempt is not asked over IPv6.
  hooks_.discovered.clear();
  ASSERT_OK(state_.RefreshNicAttempts(true));
  EXPECT_EQ(hooks_.discovered, (std::vector<std::pair<uint8_t, bool>>{{2, true}}));
  EXPECT_EQ(state_.attempt_count, 3);
  EXPECT_EQ(Must(ReadAttempt(2)).auto_configured_mode, kAutoConfiguredIpv6);

  // The second card has its own index and only its own attempt joins.
  ASSERT_OK(state_.NoteNic(Mac(kOtherCard), 0, 0, 4, 0));
  EXPECT_EQ(state_.current_nic_index, 2);
  ASSERT_OK(state_.RefreshNicAttempts(false));
  EXPECT_EQ(Loaded(state_), std::vector<uint8_t>({4, 1, 3, 2}));
  EXPECT_EQ(state_.FindAttemptByIndex(3)->nic_index, 2);
  EXPECT_EQ(state_.FindOtherAttemptOnNic(kAttemptEnabled, *state_.FindAttemptByIndex(1)), state_.FindAttemptByIndex(2));

  // Forgetting the first card takes its attempts with it, and its counts.
  ASSERT_OK(state_.ForgetIscsiNic(BytesOf(kCard), 0));
  EXPECT_EQ(Loaded(state_), std::vector<uint8_t>({3}));
  EXPECT_EQ(state_.attempt_count, 1);
  EXPECT_EQ(state_.single_path_count, 1);
  EXPECT_EQ(state_.nic_count, 1);
  EXPECT_EQ(state_.LookUpNicRecord(1), nullptr);
  EXPECT_STATUS(state_.ForgetIscsiNic(BytesOf(kCard), 0), EFI_NOT_FOUND);
  EXPECT_STATUS(state_.ForgetIscsiNic(BytesOf(kOtherCard), 7), EFI_NOT_FOUND);
}

TEST_F(IscsiAttempts, RefreshFindsNothingWithoutAnEnabledAttemptOrAnInitiatorName) {
  Activate({ActiveAttempt(1, kCard, kAttemptDisabled)});
  ASSERT_OK(state_.NoteNic(Mac(kCard), 0, 0, 3, 0));
  EXPECT_STATUS(state_.RefreshNicAttempts(false), EFI_NOT_FOUND);
  EXPECT_EQ(state_.attempt_count, 1);

  IscsiDriverState fresh;
  ASSERT_OK(fresh.NoteNic(Mac(kCard), 0, 0, 3, 0));
  ASSERT_OK(DeleteVariable(kInitiatorNameVariable, kIscsiConfigVendor));
  EXPECT_STATUS(fresh.RefreshNicAttempts(false), EFI_NOT_FOUND);
  EXPECT_TRUE(fresh.Attempts().empty());
}

TEST_F(IscsiAttempts, DeletingRestoresTheSlotsAndTheirCounts) {
  Activate({ActiveAttempt(1, kCard, kAttemptEnabledForMpio), ActiveAttempt(2, kCard, kAttemptEnabledForMpio),
            ActiveAttempt(3, kCard)});
  ASSERT_OK(state_.NoteNic(Mac(kCard), 0, 0, 3, 0));
  ASSERT_OK(state_.RefreshNicAttempts(false));
  EXPECT_TRUE(state_.mpio_enabled);
  EXPECT_EQ(state_.mpio_count, 2);

  uint8_t current = 2;
  const uint8_t second[] = {0, 1};
  ASSERT_OK(state_.DeleteSelectedAttempts(second, &current));
  EXPECT_EQ(current, 0);
  EXPECT_EQ(StoredOrder(), std::vector<uint8_t>({1, 3}));
  EXPECT_TRUE(IsDefault(Must(ReadAttempt(2))));
  EXPECT_TRUE(state_.mpio_enabled);

  // The positions are those of the list as it is now: 1 then 3.
  current = 3;
  const uint8_t first[] = {1, 0};
  ASSERT_OK(state_.DeleteSelectedAttempts(first, &current));
  EXPECT_EQ(current, 3);
  EXPECT_FALSE(state_.mpio_enabled);
  EXPECT_EQ(Loaded(state_), std::vector<uint8_t>({3}));
  EXPECT_EQ(state_.attempt_count, 1);
  EXPECT_EQ(StoredOrder(), std::vector<uint8_t>({3}));
}

TEST_F(IscsiAttempts, ReorderingPutsTheListedAttemptsFirst) {
  Activate({ActiveAttempt(1, kCard), ActiveAttempt(2, kCard), ActiveAttempt(3, kCard)});
  ASSERT_OK(state_.NoteNic(Mac(kCard), 0, 0, 3, 0));
  ASSERT_OK(state_.RefreshNicAttempts(false));
  const uint8_t order[] = {3, 1, 0, 0, 0, 0, 0, 0};
  ASSERT_OK(state_.ApplyAttemptOrder(order));
  EXPECT_EQ(StoredOrder(), std::vector<uint8_t>({3, 1, 2}));
  EXPECT_EQ(Loaded(state_), std::vector<uint8_t>({3, 1, 2}));

  // An index that is not loaded, or one listed twice, changes nothing.
  const uint8_t unknown[] = {4, 1};
  const uint8_t repeated[] = {1, 1};
  EXPECT_STATUS(state_.ApplyAttemptOrder(unknown), EFI_NOT_FOUND);
  EXPECT_STATUS(state_.ApplyAttemptOrder(repeated), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StoredOrder(), std::vector<uint8_t>({3, 1, 2}));
}

TEST_F(IscsiAttempts, TheInitiatorNameIsCheckedAndStoredInLowerCase) {
  EFI_ISCSI_INITIATOR_NAME_PROTOCOL* protocol = names_.Interface();
  struct Case {
    std::string name;  // Written with its terminator unless the size says otherwise.
    size_t size;
    EFI_STATUS status;
    size_t size_after;
  };
  const std::string longest(kInitiatorNameSize, 'a');
  const Case cases[] = {
      {"iqn.a_b", 8, EFI_PROTOCOL_ERROR, 8},  {"iqn.a b", 8, EFI_PROTOCOL_ERROR, 8},
      {"eui.1234", 9, EFI_PROTOCOL_ERROR, 9}, {"iqn", 4, EFI_PROTOCOL_ERROR, 4},
      {"iqn.x", 5, EFI_INVALID_PARAMETER, 5},  // No room for the terminator.
      {"iqn.x", 0, EFI_INVALID_PARAMETER, 0}, {longest, longest.size() + 1, EFI_INVALID_PARAMETER, kInitiatorNameSize},
  };
  for (const Case& c : cases) {
    std::string buffer = c.name;
    size_t size = c.size;
    EXPECT_EQ(protocol->Set(protocol, &size, buffer.data()), c.status) << c.name;
    EXPECT_EQ(size, c.size_after) << c.name;
  }
  EXPECT_EQ(protocol->Set(protocol, nullptr, nullptr), EFI_INVALID_PARAMETER);

  std::string name = "IQN.2020-01.X:Y";
  size_t size = name.size() + 1;
  ASSERT_EQ(protocol->Set(protocol, &size, name.data()), EFI_SUCCESS);
  EXPECT_EQ(name, "iqn.2020-01.x:y");

  char small[4];
  size = sizeof(small);
  EXPECT_EQ(protocol->Get(protocol, &size, small), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, name.size() + 1);
  char read[kInitiatorNameSize];
  size = sizeof(read);
  ASSERT_EQ(protocol->Get(protocol, &size, read), EFI_SUCCESS);
  EXPECT_EQ(std::string(read), "iqn.2020-01.x:y");
  EXPECT_EQ(Must(ReadInitiatorName()), std::string_view("iqn.2020-01.x:y"));
  EXPECT_EQ(protocol->Get(protocol, &size, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace lumvo::tests
