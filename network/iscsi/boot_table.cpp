// The iSCSI Boot Firmware Table: its structures from the start, its strings from the end downward.
#include "network/iscsi/boot_table.h"

#include <bit>
#include <optional>

#include "base/formats/firmware_volume.h"
#include "base/services/protocol.h"
#include "uefi/industry/acpi.h"
#include "uefi/protocol/acpi_table.h"

namespace lumvo::network::iscsi {
namespace {

// Builds the table that hands iSCSI boot settings to the operating system and publishes it through
// ACPI. InstallIscsiBootTable drives the rest: it takes the OEM identity from the root table,
// withdraws the table it published last, and then selects paths, builds and installs. Each path
// pairs an attempt with its card and becomes a NIC and a target structure, tied by a shared index.
// Paths only point into the driver state, so they must be used before its attempts or cards
// change. The key of the published table is the one thing kept between calls.
constexpr uint8_t kControlId = 1;
constexpr uint8_t kInitiatorId = 2;
constexpr uint8_t kNicId = 3;
constexpr uint8_t kTargetId = 4;
constexpr uint8_t kNicVersion = 2;

constexpr uint8_t kBlockValid = 1 << 0;
constexpr uint8_t kFirmwareBootSelected = 1 << 1;
constexpr uint8_t kGlobal = 1 << 2;

constexpr uint8_t kOriginStatic = 1;
constexpr uint8_t kOriginDhcp = 3;

constexpr uint8_t kTableChapNone = 0;
constexpr uint8_t kTableChapOneWay = 1;
constexpr uint8_t kTableChapMutual = 2;

// The control structure always has room for two pairs.
constexpr size_t kPairSlotsAtLeast = 2;

// Rounds up to a multiple of 8: 13 becomes 16, while 16 stays 16.
constexpr size_t AlignUp8(size_t value) { return (value + 7) & ~size_t{7}; }

// Strings go below one another from the end of the table; the room was counted before.
class StringHeap {
 public:
  // The floor is the end of the structures. The heap writes no terminators itself, so the table
  // must be zeroed before the first string goes in.
  StringHeap(MutableBytes table, size_t floor) : table_(table), top_(table.size()), floor_(floor) {}

  // Places the text with its terminator and records its length and offset in the two u16 fields there.
  void PlaceIbftString(size_t fields, std::string_view text) {
    // With the top at 4096, a text of 20 characters takes 21 bytes: the top drops to 4075, and the
    // fields receive length 20, without the terminator, and offset 4075.
    const size_t size = text.size() + 1;
    if (top_ < floor_ + size) return;  // Cannot happen: the table was sized for every string.
    top_ -= size;
    MemoryMove(table_.subspan(top_, text.size()), BytesOf(text));
    Store(table_, fields, static_cast<uint16_t>(text.size()));
    Store(table_, fields + 2, static_cast<uint16_t>(top_));
  }

 private:
  MutableBytes table_;
  size_t top_;
  size_t floor_;
};

// The IPv4-mapped form of an IPv4 address in a sixteen-byte field.
void PlaceIpv4InIbftField(MutableBytes field, const uint8_t* address) {
  MemoryZero(field);
  field[10] = 0xFF;
  field[11] = 0xFF;
  MemoryMove(field.subspan(12), BytesAt(address, 4));
}

// Sixteen bytes of an address of the version in use.
void PlaceAddress(MutableBytes table, size_t offset, const uint8_t* address, bool ipv6) {
  MutableBytes field = table.subspan(offset, 16);
  if (ipv6) {
    MemoryMove(field, BytesAt(address, 16));
    return;
  }
  PlaceIpv4InIbftField(field, address);
}

// The prefix length of an IPv4 mask; the setup pages accept only contiguous ones.
uint8_t CountMaskBits(const uint8_t (&mask)[4]) {
  return static_cast<uint8_t>(std::popcount(Load<uint32_t>(BytesOf(mask))));
}

// These six bytes open each structure, which is why the callers' own fields start at offset 6.
void PlaceHeader(MutableBytes table, size_t offset, uint8_t id, uint8_t version, uint16_t length, uint8_t index,
                 uint8_t flags) {
  table[offset] = id;
  table[offset + 1] = version;
  Store(table, offset + 2, length);
  table[offset + 4] = index;
  table[offset + 5] = flags;
}

bool HasChap(const IscsiAttemptRecord& attempt) { return attempt.authentication_type == kAuthenticationChap; }
bool HasMutualChap(const IscsiAttemptRecord& attempt) { return HasChap(attempt) && attempt.chap_type == kChapMutual; }

// Must count exactly the strings that BuildIscsiBootTable and PlacePair place, under the same CHAP
// conditions. A CHAP name of 5 and a secret of 12 characters add 5 + 12 + 2 = 19 bytes, the 2
// being their terminators. A string added there needs its room here.
size_t StringRoom(std::string_view initiator_name, std::span<const BootTablePath> paths) {
  size_t room = initiator_name.size() + 1;
  for (const BootTablePath& path : paths) {
    const IscsiAttemptRecord& attempt = *path.attempt;
    room += FieldText(attempt.target_name).size() + 1;
    if (HasChap(attempt)) room += FieldText(attempt.chap_name).size() + FieldText(attempt.chap_secret).size() + 2;
    if (HasMutualChap(attempt)) {
      room += FieldText(attempt.reverse_chap_name).size() + FieldText(attempt.reverse_chap_secret).size() + 2;
    }
  }
  return room;
}

void PlacePair(MutableBytes table, StringHeap& strings, size_t nic, size_t target, uint8_t index,
               const BootTablePath& path) {
  const IscsiAttemptRecord& attempt = *path.attempt;
  const bool ipv6 = attempt.UsesIpv6();
  // Index 0 marks the pair as the one selected for boot, so the order of the paths decides which
  // that is.
  PlaceHeader(table, nic, kNicId, kNicVersion, kNicLength, index,
              index == 0 ? kBlockValid | kFirmwareBootSelected | kGlobal : kBlockValid | kGlobal);
  PlaceAddress(table, nic + 6, attempt.local_address, ipv6);
  table[nic + 22] = ipv6 ? attempt.prefix_length : CountMaskBits(attempt.subnet_mask);
  table[nic + 23] = attempt.initiator_info_from_dhcp ? kOriginDhcp : kOriginStatic;
  PlaceAddress(table, nic + 24, attempt.gateway, ipv6);
  PlaceAddress(table, nic + 40, attempt.primary_dns, ipv6);
  PlaceAddress(table, nic + 56, attempt.secondary_dns, ipv6);
  PlaceAddress(table, nic + 72, attempt.dhcp_server, ipv6);
  Store(table, nic + 88, path.nic->vlan_id);
  // The field holds six bytes: a longer address is cut, a shorter one leaves the zeros of the
  // cleared table behind it.
  MemoryMove(table.subspan(nic + 90, 6), path.nic->mac.View().first(std::min<size_t>(6, path.nic->mac.size)));
  // Packs the PCI location into 16 bits as bus, 5-bit device and 3-bit function: bus 3, device 28,
  // function 2 gives 768 + 224 + 2 = 994.
  Store(table, nic + 96, static_cast<uint16_t>(path.nic->bus * 256 + path.nic->device * 8 + path.nic->function));

  PlaceHeader(table, target, kTargetId, 1, kTargetLength, index,
              index == 0 ? kBlockValid | kFirmwareBootSelected : kBlockValid);
  PlaceAddress(table, target + 6, attempt.target_address, ipv6);
  Store(table, target + 22, attempt.target_port);
  MemoryMove(table.subspan(target + 24, 8), BytesOf(attempt.boot_lun));
  // Mutual is tested first because a mutual attempt also satisfies HasChap and would otherwise be
  // reported as one-way.
  table[target + 32] = HasMutualChap(attempt) ? kTableChapMutual : HasChap(attempt) ? kTableChapOneWay : kTableChapNone;
  // Ties the target to the NIC structure of the same pair, which carries the same index.
  table[target + 33] = index;
  strings.PlaceIbftString(target + 34, FieldText(attempt.target_name));
  if (HasChap(attempt)) {
    strings.PlaceIbftString(target + 38, FieldText(attempt.chap_name));
    strings.PlaceIbftString(target + 42, FieldText(attempt.chap_secret));
  }
  if (HasMutualChap(attempt)) {
    strings.PlaceIbftString(target + 46, FieldText(attempt.reverse_chap_name));
    strings.PlaceIbftString(target + 50, FieldText(attempt.reverse_chap_secret));
  }
}

// Reported: enabled, not Kerberos, of the right kind for MPIO, and holding a path.
bool IsReported(const IscsiAttemptRecord& attempt, const IscsiDriverState& state) {
  if (attempt.enabled == kAttemptDisabled || attempt.authentication_type == kAuthenticationKerberos) return false;
  // With MPIO on, an attempt that is merely enabled is left out; with it off, both enabled values
  // pass.
  if (state.mpio_enabled && attempt.enabled != kAttemptEnabledForMpio) return false;
  return attempt.valid_path_for_boot_table != 0;
}

// The key of the table published last, so that each build replaces it.
constinit std::optional<size_t> installed_key;

}  // namespace

// Puts the boot-selected attempt first, then the others in their stored order. If the selected one
// is not reportable, the first other that is takes index 0. No selected attempt in memory means no
// paths at all.
Result<Vector<BootTablePath>> SelectBootTablePaths(IscsiDriverState& state) {
  Vector<BootTablePath> paths;
  const IscsiAttemptRecord* selected = state.FindAttemptByIndex(state.boot_selected_attempt);
  if (selected == nullptr) return paths;
  const auto add = [&](const IscsiAttemptRecord& attempt) -> Result<void> {
    if (!IsReported(attempt, state)) return {};
    const IscsiNicRecord* nic = state.LookUpNicRecord(attempt.nic_index);
    // An attempt whose card has no record is skipped without an error, since its NIC structure
    // could not be filled.
    if (nic == nullptr) return {};
    return paths.Append({&attempt, nic});
  };
  TRY(add(*selected));
  for (const Box<IscsiAttemptRecord>& attempt : state.Attempts()) {
    if (attempt.Get() != selected) TRY(add(*attempt));
  }
  return paths;
}

Result<Buffer> BuildIscsiBootTable(std::string_view initiator_name, std::span<const BootTablePath> paths,
                                   const BootTableIdentity& identity) {
  // The index of a pair is stored in one byte.
  if (paths.size() > UINT8_MAX) return EFI_INVALID_PARAMETER;
  // Ten bytes precede the pair offsets, and each pair takes two u16 offsets: up to two paths give
  // 10 + 8 = 18, three give 22.
  const size_t control_length = 10 + 4 * std::max(kPairSlotsAtLeast, paths.size());
  const size_t initiator = AlignUp8(kControlOffset + control_length);
  const size_t first_nic = initiator + kInitiatorToNic;
  const size_t structures_end = paths.empty()
                                    ? initiator + kInitiatorLength
                                    : first_nic + (paths.size() - 1) * kPairStride + kNicToTarget + kTargetLength;
  // The table grows where its strings would meet its structures.
  const size_t size = std::max(kBootTableSize, AlignUp8(structures_end + StringRoom(initiator_name, paths)));
  // Structure and string offsets are stored as u16, so the whole table must stay within their
  // reach.
  if (size > UINT16_MAX) return EFI_INVALID_PARAMETER;
  Buffer table = TRY(Buffer::OfSize(size));
  const MutableBytes bytes = table.View();
  // Needed for more than tidiness: string terminators, unused pair slots and the CHAP fields of
  // attempts without CHAP are never written and rely on these zeros.
  MemoryZero(bytes);

  EFI_ACPI_DESCRIPTION_HEADER header{.Signature = kBootTableSignature,
                                     .Length = static_cast<uint32_t>(size),
                                     .Revision = 1,
                                     .Checksum = 0,
                                     .OemId = {},
                                     .OemTableId = identity.oem_table_id,
                                     .OemRevision = 0,
                                     .CreatorId = 0,
                                     .CreatorRevision = 0};
  MemoryMove(MutableBytesOf(header.OemId), BytesOf(identity.oem_id));
  Store(bytes, 0, header);

  PlaceHeader(bytes, kControlOffset, kControlId, 1, static_cast<uint16_t>(control_length), 0, 0);
  Store(bytes, kControlOffset + 8, static_cast<uint16_t>(initiator));
  PlaceHeader(bytes, initiator, kInitiatorId, 1, kInitiatorLength, 0, kBlockValid | kFirmwareBootSelected);
  StringHeap strings(bytes, structures_end);
  strings.PlaceIbftString(initiator + 70, initiator_name);

  for (size_t index = 0; index < paths.size(); ++index) {
    const size_t nic = first_nic + index * kPairStride;
    const size_t target = nic + kNicToTarget;
    PlacePair(bytes, strings, nic, target, static_cast<uint8_t>(index), paths[index]);
    // Pair 0 has its offsets at 10 and 12 of the control structure, pair 1 at 14 and 16.
    Store(bytes, kControlOffset + 10 + 4 * index, static_cast<uint16_t>(nic));
    Store(bytes, kControlOffset + 12 + 4 * index, static_cast<uint16_t>(target));
  }
  // Must stay the last write. The field is still zero while summing, so the stored value brings
  // the byte sum of the table to 0 modulo 256: a sum of 0x3A stores 0xC6.
  bytes[offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum)] = static_cast<uint8_t>(-ByteSum(bytes));
  return table;
}

Result<void> InstallIscsiBootTable(IscsiDriverState& state) {
  EFI_ACPI_TABLE_PROTOCOL* acpi = TRY(LocateProtocol<EFI_ACPI_TABLE_PROTOCOL>());
  Result<void*> root = FindConfigurationTable(EFI_ACPI_20_TABLE_GUID);
  if (!root) root = FindConfigurationTable(ACPI_10_TABLE_GUID);
  // Without a root table there is no identity to copy; this counts as success and leaves a table
  // published earlier in place.
  if (!root) return {};
  const auto* pointer = static_cast<const EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER*>(*root);
  uintptr_t system_table = pointer->RsdtAddress;
  // The revision is checked before XsdtAddress is read, because the ACPI 1.0 structure ends before
  // that field.
  if (pointer->Revision >= EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER::kExtendedRevision && pointer->XsdtAddress != 0) {
    system_table = static_cast<uintptr_t>(pointer->XsdtAddress);
  }
  if (system_table == 0) return {};
  const auto* system = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER*>(system_table);
  BootTableIdentity identity{.oem_id = {}, .oem_table_id = system->OemTableId};
  MemoryMove(MutableBytesOf(identity.oem_id), BytesOf(system->OemId));

  // Withdrawn before the counters are tested, so that a table whose attempts no longer qualify
  // disappears too. The key is dropped at once, so a failure further down cannot make the next
  // call uninstall it again.
  if (installed_key) {
    TRY(acpi->UninstallAcpiTable(acpi, *installed_key));
    installed_key.reset();
  }
  // Kerberos attempts are never reported, so with MPIO two MPIO attempts that are both Kerberos
  // leave nothing to publish.
  if (state.mpio_enabled ? state.kerberos_count >= state.mpio_count : state.valid_single_path_count == 0) return {};
  const Vector<BootTablePath> paths = TRY(SelectBootTablePaths(state));
  const Buffer table = TRY(BuildIscsiBootTable(state.InitiatorName(), paths.View(), identity));
  size_t key = 0;
  TRY(acpi->InstallAcpiTable(acpi, table.data(), table.size(), &key));
  // Kept only once the installation has succeeded; after a failure the next call finds nothing to
  // withdraw.
  installed_key = key;
  return {};
}

}  // namespace lumvo::network::iscsi
