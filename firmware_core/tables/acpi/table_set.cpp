// Keeps the list of ACPI tables, and the pointers between them, up to date.
#include "firmware_core/tables/acpi/table_set.h"

#include "base/containers/scope_exit.h"
#include "base/formats/firmware_volume.h"
#include "base/memory/byte_reader.h"

namespace lumvo::firmware_core::tables::acpi {
namespace {

using Header = EFI_ACPI_DESCRIPTION_HEADER;
using Rsdp = EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER;
using Fadt = EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE;
using Facs = EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE;

// Keeps one list of tables, whether they lie in the host's files or in copies of their own, and
// derives the pointers between them from it. Adopt takes in what the host's root pointer leads to,
// and Install and Uninstall change single tables. Each of them ends in WriteRoots, which rebuilds
// the roots in place, so the pages that Create allocates must exist first. The DSDT and FACS are
// left out of the roots, and LinkFadt puts their addresses in the FADT instead.
constexpr AsciiText kRootPointerFile = "etc/acpi/rsdp";
// Add refuses more tables than this, which keeps WriteRoots inside the entry arrays.
constexpr size_t kMostTables = 256;

// For a machine whose host gives no tables; otherwise the roots take the FADT's names, as ACPI asks.
constexpr Header kOwnHeader{.OemId = {'L', 'U', 'M', 'V', 'O', ' '},
                            .OemTableId = "LUMVO   "_signature,
                            .OemRevision = 1,
                            .CreatorId = "LUMV"_signature,
                            .CreatorRevision = 1};

// Packed because the header is 36 bytes long: the XSDT's 8-byte entries follow at once, where
// natural alignment would move them to 40.
template <class Address>
struct [[gnu::packed]] RootTable {
  Header header;
  Address entries[kMostTables];

  void Seal(const Header& names, uint32_t signature, size_t count) {
    header = names;
    header.Signature = signature;
    // Only the entries in use count: an XSDT with three has 36 + 3 * 8 = 60 bytes.
    header.Length = static_cast<uint32_t>(sizeof(header) + count * sizeof(Address));
    header.Revision = 1;
    header.Checksum -= ByteSum(BytesAt(this, header.Length));
  }
};

// The FADT points to these; the roots do not.
bool HangsOffFadt(uint32_t signature) { return signature == kDsdtSignature || signature == Facs::kSignature; }

// The old checksum is part of the sum and cancels out, so it need not be cleared first.
void SetChecksum(MutableBytes table) { table[offsetof(Header, Checksum)] -= ByteSum(table); }

// The start of a record whose older revisions are shorter, with zeros for what they lack.
template <PlainData T>
T LoadPadded(Bytes bytes) {
  T record{};
  MemoryMove(MutableBytesOf(record), bytes.first(std::min(bytes.size(), sizeof(T))));
  return record;
}

Result<MutableBytes> TableAt(const LoadedFiles& files, uint64_t address) {
  const MutableBytes rest = TRY(files.From(address));
  const auto header = TRY(ReadAt<Header>(rest, 0, EFI_PROTOCOL_ERROR));
  // A FACS can be read this way too, because it also begins with a signature and a length.
  if (header.Length < sizeof(header)) return EFI_PROTOCOL_ERROR;
  return Slice(rest, 0, header.Length, EFI_PROTOCOL_ERROR);
}

}  // namespace

struct TableSet::Roots {
  alignas(16) Rsdp pointer;
  alignas(16) RootTable<uint32_t> rsdt;
  alignas(16) RootTable<uint64_t> xsdt;
};

Result<TableSet> TableSet::Create() {
  TableSet set;
  // Below 4 GiB, since the root pointer holds the RSDT's address in 32 bits.
  set.roots_ = TRY(Pages::Allocate(sizeof(Roots), EfiACPIReclaimMemory, UINT32_MAX));
  set.WriteRoots();
  return set;
}

Result<void> TableSet::Adopt(LoadedFiles files) {
  files_ = std::move(files);
  // An early return below drops the tables added so far, so a failed adoption leaves the list as
  // it was.
  ScopeExit forget([this, count = tables_.size()] { tables_.Truncate(count); });
  TRY(AdoptListed());
  if (const Table* table = Find(Fadt::kSignature)) {
    const auto fadt = LoadPadded<Fadt>(table->bytes);
    // In a short, older FADT the 64-bit fields read as 0, so the 32-bit ones are used. If both are
    // 0, AdoptAt adds nothing.
    TRY(AdoptAt(fadt.XFirmwareCtrl != 0 ? fadt.XFirmwareCtrl : fadt.FirmwareCtrl));
    TRY(AdoptAt(fadt.XDsdt != 0 ? fadt.XDsdt : fadt.Dsdt));
  }
  forget.Cancel();
  WriteRoots();
  return {};
}

Result<const Table*> TableSet::Install(Bytes table) {
  const auto header = TRY(ReadAt<Header>(table, 0));
  if (header.Length != table.size()) return EFI_INVALID_PARAMETER;
  const bool is_facs = header.Signature == Facs::kSignature;
  Pages copy = TRY(Pages::Allocate(table.size(), is_facs ? EfiACPIMemoryNVS : EfiACPIReclaimMemory, UINT32_MAX));
  const MutableBytes bytes = copy.View();
  MemoryMove(bytes, table);
  // A FACS has no checksum field; that offset lies inside its hardware signature.
  if (!is_facs) SetChecksum(bytes);
  TRY(Add(bytes, std::move(copy)));
  // A new DSDT or FACS must get into the FADT. A new FADT loses the addresses it came with to
  // those of the tables in the list, or to 0.
  LinkFadt();
  WriteRoots();
  return &tables_.back();
}

Result<void> TableSet::Uninstall(size_t key) {
  if (tables_.EraseIf([&](const Table& table) { return table.key == key; }) == 0) return EFI_NOT_FOUND;
  LinkFadt();
  WriteRoots();
  return {};
}

const Rsdp& TableSet::RootPointer() const { return GetRoots().pointer; }

const Table* TableSet::Find(uint32_t signature) const {
  return tables_.FindIf([&](const Table& table) { return table.Signature() == signature; });
}

Result<void> TableSet::Add(MutableBytes bytes, Pages copy) {
  const auto signature = Load<uint32_t>(bytes);
  // These are found by signature alone, so there may be one of each. Others, such as SSDTs, may
  // repeat.
  if ((signature == Fadt::kSignature || HangsOffFadt(signature)) && Find(signature) != nullptr)
    return EFI_ACCESS_DENIED;
  if (tables_.size() == kMostTables) return EFI_OUT_OF_RESOURCES;
  return tables_.Append({++last_key_, bytes, std::move(copy)});
}

Result<void> TableSet::AdoptAt(uint64_t address) {
  // The empty Pages mark memory that belongs to files_ and not to the table.
  return address == 0 ? Result<void>() : Add(TRY(TableAt(files_, address)), Pages());
}

Result<void> TableSet::AdoptListed() {
  const auto pointer = LoadPadded<Rsdp>(TRY(files_.Find(kRootPointerFile)));
  // A root pointer of the first revision has only 20 bytes, so its XSDT address reads as 0 and the
  // RSDT is used.
  const bool extended = pointer.Revision >= Rsdp::kExtendedRevision && pointer.XsdtAddress != 0;
  const Bytes root = TRY(TableAt(files_, extended ? pointer.XsdtAddress : pointer.RsdtAddress));
  for (ByteReader entries(root.subspan(sizeof(Header)), EFI_PROTOCOL_ERROR); !entries.AtEnd();) {
    TRY(AdoptAt(extended ? TRY(entries.Read<uint64_t>()) : TRY(entries.Read<uint32_t>())));
  }
  return {};
}

void TableSet::LinkFadt() const {
  const Table* table = Find(Fadt::kSignature);
  if (table == nullptr) return;
  const auto address_of = [&](uint32_t signature) {
    const Table* found = Find(signature);
    // Tables lie below 4 GiB, in loaded files as in copies, so the cast loses nothing.
    return found == nullptr ? 0 : static_cast<uint32_t>(AddressOf(found->bytes.data()));
  };
  auto fadt = LoadPadded<Fadt>(table->bytes);
  fadt.FirmwareCtrl = address_of(Facs::kSignature);
  fadt.XFirmwareCtrl = 0;  // Only one of the two may be set.
  fadt.XDsdt = fadt.Dsdt = address_of(kDsdtSignature);
  // A FADT of 116 bytes has no 64-bit fields, and so gets only the part that it has room for.
  MemoryMove(table->bytes, BytesOf(fadt).first(std::min(sizeof(fadt), table->bytes.size())));
  SetChecksum(table->bytes);
}

void TableSet::WriteRoots() const {
  auto& [pointer, rsdt, xsdt] = GetRoots();
  size_t count = 0;
  for (const Table& table : tables_) {
    // With a FADT, an SSDT and a DSDT in the list, count ends at 2.
    if (HangsOffFadt(table.Signature())) continue;
    xsdt.entries[count] = rsdt.entries[count] = static_cast<uint32_t>(AddressOf(table.bytes.data()));
    ++count;
  }
  const Table* fadt = Find(Fadt::kSignature);
  const Header names = fadt != nullptr ? Load<Header>(fadt->bytes) : kOwnHeader;
  rsdt.Seal(names, kRsdtSignature, count);
  xsdt.Seal(names, kXsdtSignature, count);

  pointer = {.Signature = Rsdp::kSignature,
             .Revision = Rsdp::kExtendedRevision,
             .RsdtAddress = static_cast<uint32_t>(AddressOf(&rsdt)),
             .Length = sizeof(pointer),
             .XsdtAddress = AddressOf(&xsdt)};
  MemoryMove(MutableBytesOf(pointer.OemId), BytesOf(names.OemId));
  // The first checksum covers the 20 bytes before Length. The extended one covers the whole
  // structure, the first checksum included, so it has to come last.
  pointer.Checksum -= ByteSum(BytesAt(&pointer, offsetof(Rsdp, Length)));
  pointer.ExtendedChecksum -= ByteSum(BytesOf(pointer));
}

}  // namespace lumvo::firmware_core::tables::acpi
