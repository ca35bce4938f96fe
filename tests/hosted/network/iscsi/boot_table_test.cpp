// The boot firmware table as the operating system reads it: where each structure lies, what it holds, its strings,
// its sum, and which attempts it reports in which order.
#include "network/iscsi/boot_table.h"

#include <string>
#include <vector>

#include "base/formats/firmware_volume.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

constexpr BootTableIdentity kIdentity{.oem_id = {'L', 'U', 'M', 'V', 'O', ' '}, .oem_table_id = 0x1122334455667788};

uint16_t U16(const Buffer& table, size_t offset) { return Load<uint16_t>(table.View(), offset); }

// The string whose length and offset fields are at that place; it must end inside the table, and lie above the
// structures.
std::string StringAt(const Buffer& table, size_t fields, size_t structures_end) {
  const size_t length = U16(table, fields);
  const size_t offset = U16(table, fields + 2);
  if (length == 0 && offset == 0) return "";
  EXPECT_GE(offset, structures_end);
  EXPECT_LT(offset + length, table.size());
  EXPECT_EQ(table[offset + length], 0);
  return {reinterpret_cast<const char*>(table.data()) + offset, length};
}

std::vector<uint8_t> Field(const Buffer& table, size_t offset, size_t size) {
  return {table.begin() + offset, table.begin() + offset + size};
}

std::vector<uint8_t> Mapped(std::initializer_list<uint8_t> ipv4) {
  std::vector<uint8_t> field(10, 0);
  field.push_back(0xFF);
  field.push_back(0xFF);
  field.insert(field.end(), ipv4);
  return field;
}

IscsiAttemptRecord Attempt(uint8_t index, uint8_t authentication = kAuthenticationChap) {
  IscsiAttemptRecord attempt = DefaultAttempt(index);
  attempt.active = 1;
  attempt.enabled = kAttemptEnabled;
  attempt.valid_path_for_boot_table = 1;
  attempt.nic_index = 1;
  attempt.authentication_type = authentication;
  const uint8_t local[] = {192, 0, 2, 5}, mask[] = {255, 255, 255, 0}, gateway[] = {192, 0, 2, 1};
  const uint8_t target[] = {192, 0, 2, 10};
  std::copy(std::begin(local), std::end(local), attempt.local_address);
  std::copy(std::begin(mask), std::end(mask), attempt.subnet_mask);
  std::copy(std::begin(gateway), std::end(gateway), attempt.gateway);
  std::copy(std::begin(target), std::end(target), attempt.target_address);
  attempt.boot_lun[1] = 1;
  Must(SetFieldText(attempt.target_name, "iqn.2020-01.test:disk" + std::to_string(index)));
  Must(SetFieldText(attempt.chap_name, "user"));
  Must(SetFieldText(attempt.chap_secret, "secret123456"));
  Must(SetFieldText(attempt.reverse_chap_name, "target"));
  Must(SetFieldText(attempt.reverse_chap_secret, "reverse12345"));
  return attempt;
}

IscsiNicRecord Nic() {
  IscsiNicRecord nic{};
  const uint8_t mac[] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
  std::copy(std::begin(mac), std::end(mac), nic.mac.address.Addr);
  nic.mac.size = 6;
  nic.nic_index = 1;
  nic.vlan_id = 12;
  nic.bus = 0;
  nic.device = 3;
  nic.function = 0;
  return nic;
}

size_t StructuresEnd(size_t pairs, size_t initiator) {
  return initiator + kInitiatorToNic + (pairs - 1) * kPairStride + kNicToTarget + kTargetLength;
}

TEST(IscsiBootTable, OneIpv4AttemptLiesWhereTheOperatingSystemLooks) {
  Machine machine;
  const IscsiAttemptRecord attempt = Attempt(1);
  const IscsiNicRecord nic = Nic();
  const BootTablePath paths[] = {{&attempt, &nic}};
  const Buffer table = Must(BuildIscsiBootTable("iqn.2020-01.test:initiator", paths, kIdentity));

  ASSERT_EQ(table.size(), kBootTableSize);
  EXPECT_EQ(ByteSum(table.View()), 0);
  EXPECT_EQ(Load<uint32_t>(table.View(), 0), kBootTableSignature);
  EXPECT_EQ(Load<uint32_t>(table.View(), 4), kBootTableSize);
  EXPECT_EQ(table[8], 1);
  EXPECT_EQ(Field(table, 10, 6), std::vector<uint8_t>({'L', 'U', 'M', 'V', 'O', ' '}));
  EXPECT_EQ(Load<uint64_t>(table.View(), 16), kIdentity.oem_table_id);

  // Control: two pair slots, the second empty.
  EXPECT_EQ(Field(table, 48, 6), std::vector<uint8_t>({1, 1, 18, 0, 0, 0}));
  EXPECT_EQ(U16(table, 56), 72);
  EXPECT_EQ(U16(table, 58), 152);
  EXPECT_EQ(U16(table, 60), 256);
  EXPECT_EQ(U16(table, 62), 0);
  EXPECT_EQ(U16(table, 64), 0);

  const size_t end = StructuresEnd(1, 72);
  EXPECT_EQ(Field(table, 72, 6), std::vector<uint8_t>({2, 1, 74, 0, 0, 3}));
  EXPECT_EQ(StringAt(table, 72 + 70, end), "iqn.2020-01.test:initiator");

  EXPECT_EQ(Field(table, 152, 6), std::vector<uint8_t>({3, 2, 102, 0, 0, 7}));
  EXPECT_EQ(Field(table, 152 + 6, 16), Mapped({192, 0, 2, 5}));
  EXPECT_EQ(table[152 + 22], 24);
  EXPECT_EQ(table[152 + 23], 1);  // Static.
  EXPECT_EQ(Field(table, 152 + 24, 16), Mapped({192, 0, 2, 1}));
  EXPECT_EQ(Field(table, 152 + 40, 16), Mapped({0, 0, 0, 0}));
  EXPECT_EQ(U16(table, 152 + 88), 12);
  EXPECT_EQ(Field(table, 152 + 90, 6), std::vector<uint8_t>({0x52, 0x54, 0x00, 0x12, 0x34, 0x56}));
  EXPECT_EQ(U16(table, 152 + 96), 3 * 8);

  EXPECT_EQ(Field(table, 256, 6), std::vector<uint8_t>({4, 1, 54, 0, 0, 3}));
  EXPECT_EQ(Field(table, 256 + 6, 16), Mapped({192, 0, 2, 10}));
  EXPECT_EQ(U16(table, 256 + 22), 3260);
  EXPECT_EQ(Field(table, 256 + 24, 8), std::vector<uint8_t>({0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(table[256 + 32], 1);  // One-way CHAP.
  EXPECT_EQ(table[256 + 33], 0);
  EXPECT_EQ(StringAt(table, 256 + 34, end), "iqn.2020-01.test:disk1");
  EXPECT_EQ(StringAt(table, 256 + 38, end), "user");
  EXPECT_EQ(StringAt(table, 256 + 42, end), "secret123456");
  EXPECT_EQ(StringAt(table, 256 + 46, end), "");
  EXPECT_EQ(StringAt(table, 256 + 50, end), "");
}

TEST(IscsiBootTable, FourPairsWidenTheControlAndEachAttemptKeepsItsVersionAndChap) {
  Machine machine;
  IscsiAttemptRecord attempts[] = {Attempt(1, kAuthenticationNone), Attempt(2), Attempt(3), Attempt(4)};
  attempts[1].chap_type = kChapMutual;
  // An automatic attempt that came up over IPv6 reports IPv6 addresses, not mapped ones.
  attempts[2].ip_mode = kIpModeAutomatic;
  attempts[2].auto_configured_mode = kAutoConfiguredIpv6;
  attempts[2].initiator_info_from_dhcp = 1;
  attempts[2].prefix_length = 64;
  const uint8_t ipv6_target[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
  std::copy(std::begin(ipv6_target), std::end(ipv6_target), attempts[2].target_address);
  const IscsiNicRecord nic = Nic();
  std::vector<BootTablePath> paths;
  for (const IscsiAttemptRecord& attempt : attempts) paths.push_back({&attempt, &nic});
  const Buffer table = Must(BuildIscsiBootTable("iqn.2020-01.test:initiator", paths, kIdentity));

  ASSERT_EQ(table.size(), kBootTableSize);
  EXPECT_EQ(ByteSum(table.View()), 0);
  EXPECT_EQ(U16(table, 48 + 2), 26);
  EXPECT_EQ(U16(table, 56), 80);
  const size_t end = StructuresEnd(4, 80);
  for (size_t k = 0; k < 4; ++k) {
    const size_t nic_at = 80 + kInitiatorToNic + k * kPairStride;
    const size_t target_at = nic_at + kNicToTarget;
    EXPECT_EQ(U16(table, 58 + 4 * k), nic_at) << k;
    EXPECT_EQ(U16(table, 60 + 4 * k), target_at) << k;
    EXPECT_EQ(table[nic_at + 4], k) << k;
    EXPECT_EQ(table[nic_at + 5], k == 0 ? 7 : 5) << k;
    EXPECT_EQ(table[target_at + 5], k == 0 ? 3 : 1) << k;
    EXPECT_EQ(table[target_at + 33], k) << k;
    EXPECT_EQ(StringAt(table, target_at + 34, end), "iqn.2020-01.test:disk" + std::to_string(k + 1));
  }
  const size_t none = 80 + kInitiatorToNic + kNicToTarget;
  EXPECT_EQ(table[none + 32], 0);
  EXPECT_EQ(StringAt(table, none + 38, end), "");

  const size_t mutual = none + kPairStride;
  EXPECT_EQ(table[mutual + 32], 2);
  EXPECT_EQ(StringAt(table, mutual + 46, end), "target");
  EXPECT_EQ(StringAt(table, mutual + 50, end), "reverse12345");

  const size_t ipv6_nic = 80 + kInitiatorToNic + 2 * kPairStride;
  EXPECT_EQ(Field(table, ipv6_nic + kNicToTarget + 6, 16),
            std::vector<uint8_t>(std::begin(ipv6_target), std::end(ipv6_target)));
  EXPECT_EQ(table[ipv6_nic + 22], 64);
  EXPECT_EQ(table[ipv6_nic + 23], 3);  // From DHCP.
}

TEST(IscsiBootTable, StringsThatWouldMeetTheStructuresGrowTheTable) {
  Machine machine;
  std::vector<IscsiAttemptRecord> attempts;
  for (uint8_t index = 1; index <= kMaxAttempts; ++index) {
    IscsiAttemptRecord attempt = Attempt(index);
    attempt.chap_type = kChapMutual;
    Must(SetFieldText(attempt.target_name, std::string(sizeof(attempt.target_name) - 1, 'a' + index)));
    Must(SetFieldText(attempt.chap_name, std::string(sizeof(attempt.chap_name) - 1, 'n')));
    Must(SetFieldText(attempt.reverse_chap_name, std::string(sizeof(attempt.reverse_chap_name) - 1, 'r')));
    attempts.push_back(attempt);
  }
  const IscsiNicRecord nic = Nic();
  std::vector<BootTablePath> paths;
  for (const IscsiAttemptRecord& attempt : attempts) paths.push_back({&attempt, &nic});
  const std::string initiator(kInitiatorNameSize - 1, 'i');
  const Buffer table = Must(BuildIscsiBootTable(initiator, paths, kIdentity));

  EXPECT_GT(table.size(), kBootTableSize);
  EXPECT_EQ(Load<uint32_t>(table.View(), 4), table.size());
  EXPECT_EQ(ByteSum(table.View()), 0);
  const size_t initiator_at = U16(table, 56);
  const size_t end = StructuresEnd(kMaxAttempts, initiator_at);
  EXPECT_EQ(StringAt(table, initiator_at + 70, end), initiator);
  for (size_t k = 0; k < kMaxAttempts; ++k) {
    const size_t target_at = U16(table, 60 + 4 * k);
    EXPECT_EQ(StringAt(table, target_at + 34, end), FieldText(attempts[k].target_name));
    EXPECT_EQ(StringAt(table, target_at + 46, end), FieldText(attempts[k].reverse_chap_name));
  }
}

TEST(IscsiBootTable, TheBootSelectedAttemptComesFirstAndOnlyThoseWithAPathFollow) {
  Machine machine;
  Must(CreateDefaultAttempts());
  std::string name = "iqn.2020-01.test:initiator";
  IscsiInitiatorName names;
  size_t size = name.size() + 1;
  ASSERT_EQ(names.Interface()->Set(names.Interface(), &size, name.data()), EFI_SUCCESS);

  IscsiAttemptRecord stored[] = {Attempt(1), Attempt(2), Attempt(3), Attempt(4), Attempt(5)};
  stored[2].authentication_type = kAuthenticationKerberos;
  stored[3].enabled = kAttemptDisabled;
  stored[4].valid_path_for_boot_table = 0;
  std::vector<uint8_t> order;
  for (IscsiAttemptRecord& attempt : stored) {
    FormatIscsiMacText(attempt.mac_text, Nic().mac.View(), 0);
    ASSERT_OK(WriteAttempt(attempt));
    order.push_back(attempt.attempt_index);
  }
  ASSERT_OK(WriteAttemptOrder(kAttemptOrderVariable, BytesAt(order.data(), order.size())));
  IscsiDriverState state;
  ASSERT_OK(state.NoteNic(Nic().mac, 0, 0, 3, 0));
  ASSERT_OK(state.RefreshNicAttempts(false));
  // Loading resets the paths; a login sets them again.
  for (const auto& attempt : state.Attempts()) attempt->valid_path_for_boot_table = attempt->attempt_index != 5;

  const auto indexes = [&] {
    std::vector<uint8_t> reported;
    for (const BootTablePath& path : Must(SelectBootTablePaths(state)).View()) {
      reported.push_back(path.attempt->attempt_index);
    }
    return reported;
  };
  state.boot_selected_attempt = 2;
  EXPECT_EQ(indexes(), std::vector<uint8_t>({2, 1}));
  state.boot_selected_attempt = 0;
  EXPECT_TRUE(indexes().empty());
}

}  // namespace
}  // namespace lumvo::tests
