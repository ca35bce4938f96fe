// Reads and writes the per-card settings blob. A blob that fails any check is never used in part: it is deleted, and
// the layer starts from its defaults.
#include "network/common/settings_variable.h"

#include <algorithm>

#include "base/memory/byte_reader.h"
#include "base/net/checksum.h"
#include "base/services/variable.h"
#include "uefi/protocol/ip4_config2.h"

namespace lumvo::network::common {
namespace {

// What a blob that fails a check is; only this makes Load delete the variable.
constexpr EFI_STATUS kCorrupt = EFI_VOLUME_CORRUPTED;

// The one's-complement sum of a whole blob whose checksum field is right.
constexpr uint16_t kWholeSum = 0xFFFF;

constexpr uint32_t kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// What SetData takes for a type: a whole number of units (exactly one when `single`), and for a policy only its known
// values. Interface information is volatile in both families, so its type 0 has no rule and is never stored.
struct ItemRule {
  uint32_t type;
  size_t unit;
  bool single;
  bool policy = false;
};

constexpr size_t kIp4Address = 4;
constexpr size_t kIp6Address = 16;
constexpr size_t kIp6ManualAddress = 18;  // The address, the anycast flag and the prefix length.
constexpr size_t kIp6InterfaceId = 8;
constexpr uint32_t kPolicyCount = 2;  // Static and DHCP; manual and automatic.

constexpr ItemRule kIp4Rules[] = {
    {Ip4Config2DataTypePolicy, sizeof(uint32_t), true, true},
    {Ip4Config2DataTypeManualAddress, sizeof(EFI_IP4_CONFIG2_MANUAL_ADDRESS), false},
    {Ip4Config2DataTypeGateway, kIp4Address, false},
    {Ip4Config2DataTypeDnsServer, kIp4Address, false},
};

// By the IPv6 settings protocol's types: the alternative interface id, the policy, the count of duplicate address
// detection transmits, manual addresses, gateways and DNS servers.
constexpr ItemRule kIp6Rules[] = {
    {1, kIp6InterfaceId, true},    {2, sizeof(uint32_t), true, true}, {3, sizeof(uint32_t), true},
    {4, kIp6ManualAddress, false}, {5, kIp6Address, false},           {6, kIp6Address, false},
};

std::span<const ItemRule> RulesOf(SettingsFamily family) {
  return family == SettingsFamily::kIpv4 ? std::span<const ItemRule>(kIp4Rules) : std::span<const ItemRule>(kIp6Rules);
}

size_t HeaderSize(SettingsFamily family) {
  return family == SettingsFamily::kIpv4 ? 2 * sizeof(uint16_t) : sizeof(uint32_t) + 2 * sizeof(uint16_t);
}

size_t ChecksumOffset(SettingsFamily family) { return family == SettingsFamily::kIpv4 ? 0 : sizeof(uint32_t); }

// Whether the item may join those already taken: a known type, not seen before, with data that SetData would take.
bool IsAcceptable(SettingsFamily family, std::span<const SettingsItemData> taken, const SettingsItemData& item) {
  const auto rules = RulesOf(family);
  const auto rule = std::find_if(rules.begin(), rules.end(), [&](const ItemRule& r) { return r.type == item.type; });
  if (rule == rules.end()) return false;
  if (std::any_of(taken.begin(), taken.end(), [&](const SettingsItemData& other) { return other.type == item.type; })) {
    return false;
  }
  const size_t size = item.data.size();
  if (size == 0 || size % rule->unit != 0 || (rule->single && size != rule->unit)) return false;
  return !rule->policy || Load<uint32_t>(item.data) < kPolicyCount;
}

struct [[gnu::packed]] ItemRecord {
  uint16_t offset;
  uint16_t reserved;
  uint32_t size;
  uint32_t type;
};
static_assert(sizeof(ItemRecord) == SettingsVariableBlob::kRecordSize);

Result<void> LoadSettingsVariable(SettingsFamily family, TerminatedText name, const EFI_GUID& vendor, uint32_t* iaid,
                                  TakeSettingsItem take) {
  size_t size = 0;
  const EFI_STATUS sized = RuntimeServices().GetVariable(name.CString(), &vendor, nullptr, &size, nullptr);
  if (sized != EFI_BUFFER_TOO_SMALL) return sized;
  Buffer blob = TRY(Buffer::OfSize(size));
  const EFI_STATUS read = RuntimeServices().GetVariable(name.CString(), &vendor, nullptr, &size, blob.data());
  Result<SettingsVariableBlob> parsed = EFI_ERROR(read) ? Result<SettingsVariableBlob>(kCorrupt)
                                                        : SettingsVariableBlob::Parse(family, Bytes(blob).first(size));
  if (!parsed && parsed.error() != EFI_OUT_OF_RESOURCES) {
    Ignore(DeleteVariable(name, vendor));
    return EFI_NOT_FOUND;
  }
  if (!parsed) return parsed.error();
  if (iaid != nullptr) *iaid = parsed->iaid();
  for (const SettingsItemData& item : parsed->items()) take(item);
  return {};
}

Result<void> SaveSettingsVariable(SettingsFamily family, TerminatedText name, const EFI_GUID& vendor, uint32_t iaid,
                                  std::span<const SettingsItemData> items) {
  const Buffer blob = TRY(SettingsVariableBlob::Build(family, items, iaid));
  return WriteVariable(name, vendor, kAttributes, blob);
}

}  // namespace

Result<SettingsVariableBlob> SettingsVariableBlob::Parse(SettingsFamily family, Bytes blob) {
  ByteReader reader(blob, kCorrupt);
  SettingsVariableBlob parsed;
  if (family == SettingsFamily::kIpv6) parsed.iaid_ = TRY(reader.Read<uint32_t>());
  TRY(reader.Skip(sizeof(uint16_t)));  // The checksum, which the sum over the whole blob covers.
  const auto count = TRY(reader.Read<uint16_t>());
  ByteReader records(TRY(reader.Take(uint64_t{count} * kRecordSize)), kCorrupt);
  if (ChecksumBlock(blob) != kWholeSum) return kCorrupt;

  // Data lies behind the records, never over them or the header.
  const size_t data_start = reader.Position();
  TRY(parsed.items_.Reserve(count));
  while (!records.AtEnd()) {
    const auto record = TRY(records.Read<ItemRecord>());
    if (record.offset < data_start) return kCorrupt;
    const SettingsItemData item{record.type, TRY(Slice(blob, record.offset, record.size, kCorrupt))};
    if (!IsAcceptable(family, parsed.items_, item)) return kCorrupt;
    TRY(parsed.items_.Append(item));
  }
  return parsed;
}

Result<Buffer> SettingsVariableBlob::Build(SettingsFamily family, std::span<const SettingsItemData> items,
                                           uint32_t iaid) {
  Vector<SettingsItemData> sorted;
  for (const SettingsItemData& item : items) {
    if (!IsAcceptable(family, sorted, item)) return EFI_INVALID_PARAMETER;
    TRY(sorted.Append(item));
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const SettingsItemData& a, const SettingsItemData& b) { return a.type < b.type; });

  // Each item is at most a few kilobytes of addresses and there are at most seven, so this cannot overflow.
  size_t size = HeaderSize(family);
  for (const SettingsItemData& item : sorted) size += kRecordSize + item.data.size();

  BufferBuilder builder;
  if (family == SettingsFamily::kIpv6) builder.Write(iaid);
  builder.Write(uint16_t{0}).Write(static_cast<uint16_t>(sorted.size()));
  size_t data_end = size;
  for (const SettingsItemData& item : sorted) {
    data_end -= item.data.size();
    if (data_end > UINT16_MAX) return EFI_BAD_BUFFER_SIZE;
    builder.Write(ItemRecord{
        .offset = static_cast<uint16_t>(data_end), .size = static_cast<uint32_t>(item.data.size()), .type = item.type});
  }
  // The data in the reverse order, so that the first item ends the blob.
  for (size_t index = sorted.size(); index-- > 0;) builder.WriteBytes(sorted[index].data);
  Buffer blob = TRY(builder.Finish());
  Store(blob, ChecksumOffset(family), ChecksumField(ChecksumBlock(blob)));
  return blob;
}

Result<void> LoadIp4SettingsVariable(TerminatedText mac_text, TakeSettingsItem take) {
  return LoadSettingsVariable(SettingsFamily::kIpv4, mac_text, EFI_IP4_CONFIG2_PROTOCOL::kGuid, nullptr, take);
}

Result<void> LoadIp6SettingsVariable(TerminatedText mac_text, uint32_t& iaid, TakeSettingsItem take) {
  return LoadSettingsVariable(SettingsFamily::kIpv6, mac_text, kIp6SettingsVendorGuid, &iaid, take);
}

Result<void> SaveIp4SettingsVariable(TerminatedText mac_text, std::span<const SettingsItemData> items) {
  return SaveSettingsVariable(SettingsFamily::kIpv4, mac_text, EFI_IP4_CONFIG2_PROTOCOL::kGuid, 0, items);
}

Result<void> SaveIp6SettingsVariable(TerminatedText mac_text, uint32_t iaid, std::span<const SettingsItemData> items) {
  return SaveSettingsVariable(SettingsFamily::kIpv6, mac_text, kIp6SettingsVendorGuid, iaid, items);
}

}  // namespace lumvo::network::common
