// smbiosview: shows the SMBIOS tables that the firmware publishes, structure by structure or as statistics.
#include "base/containers/vector.h"
#include "base/services/protocol.h"
#include "shell/commands/debug/debug.texts.h"
#include "shell/commands/debug/smbios/commands.h"
#include "shell/commands/debug/smbios/structure.h"
#include "shell/lib/break.h"
#include "shell/lib/hex_dump.h"
#include "shell/lib/numbers.h"

namespace lumvo::shell::commands::debug::smbios {
namespace {

constexpr CommandFlagEntry kFlags[] = {
    {u"-t", CommandFlagKind::kValue}, {u"-h", CommandFlagKind::kValue}, {u"-s"}, {u"-a"}};

constexpr uint8_t kAnyType = 0xFE;
constexpr size_t kEndOfTableHeaderOnly = sizeof(SMBIOS_STRUCTURE);

enum class SmbiosDisplayLevel : uint8_t { kShowDetail, kShowAll };

Text DisplayLevelName(SmbiosDisplayLevel level) {
  return level == SmbiosDisplayLevel::kShowAll ? u"SHOW_ALL" : u"SHOW_DETAIL";
}

struct Query {
  uint8_t type = kAnyType;
  std::optional<uint16_t> handle;  // One structure only.
  bool statistics = false;
  SmbiosDisplayLevel level = SmbiosDisplayLevel::kShowDetail;
};

// One table that the configuration table points to, with what its entry point says of it.
struct FoundTable {
  Table table;
  bool version3;
  uint8_t* entry_point;
};

struct SmbiosStatisticsRecord {
  uint16_t index = 0;
  uint8_t type = 0;
  uint16_t handle = 0;
  uint16_t offset = 0;
  uint16_t length = 0;
};

Result<Query> ReadQuery(const Invocation& call) {
  for (const Text flag : {u"-t", u"-h"}) {
    if (call.HasFlag(flag) && !call.GetFlagValue(flag))
      return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, flag);
  }
  const bool given[] = {call.HasFlag(u"-t"), call.HasFlag(u"-h"), call.HasFlag(u"-s"), call.HasFlag(u"-a")};
  if (std::ranges::count(given, true) > 1) return call.TooManyArguments();
  Query query{.statistics = given[2],
              .level = given[3] ? SmbiosDisplayLevel::kShowAll : SmbiosDisplayLevel::kShowDetail};
  if (given[0]) query.type = static_cast<uint8_t>(TextToUintn(*call.GetFlagValue(u"-t")));
  if (given[1]) query.handle = static_cast<uint16_t>(TextToUintn(*call.GetFlagValue(u"-h")));
  return query;
}

std::optional<FoundTable> Discover2() {
  const Result<void*> pointer = FindConfigurationTable(SMBIOS_TABLE_GUID);
  if (!pointer) return std::nullopt;
  const auto entry = Load<SMBIOS_TABLE_ENTRY_POINT>(BytesAt(*pointer, sizeof(SMBIOS_TABLE_ENTRY_POINT)));
  return FoundTable{{.bytes = BytesAt(PointerAt(entry.TableAddress), entry.TableLength),
                     .count = entry.NumberOfSmbiosStructures,
                     .version = {entry.MajorVersion, entry.MinorVersion}},
                    false,
                    static_cast<uint8_t*>(*pointer)};
}

std::optional<FoundTable> Discover3() {
  const Result<void*> pointer = FindConfigurationTable(SMBIOS3_TABLE_GUID);
  if (!pointer) return std::nullopt;
  const auto entry = Load<SMBIOS_TABLE_3_0_ENTRY_POINT>(BytesAt(*pointer, sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT)));
  return FoundTable{{.bytes = BytesAt(PointerAt(entry.TableAddress), entry.TableMaximumSize),
                     .version = {entry.MajorVersion, entry.MinorVersion}},
                    true,
                    static_cast<uint8_t*>(*pointer)};
}

// The 3.0 entry point gives no count, and only the most the table may take: the walk to the end-of-table structure
// finds both. A structure that runs past that size fails the command; a damaged one ends the table.
Result<void> WalkTable3(Table& table) {
  size_t length = 0;
  table.count = 0;
  while (length < table.bytes.size()) {
    const Bytes rest = table.bytes.subspan(length);
    if (rest.size() >= sizeof(SMBIOS_STRUCTURE) && Load<SMBIOS_STRUCTURE>(rest).Length < sizeof(SMBIOS_STRUCTURE))
      break;
    const Result<Bytes> record = FirstSmbiosRecord(rest);
    if (!record) {
      const bool ends_here = rest.size() >= kEndOfTableHeaderOnly &&
                             Load<SMBIOS_STRUCTURE>(rest).Type == SMBIOS_TYPE_END_OF_TABLE &&
                             Load<SMBIOS_STRUCTURE>(rest).Length == kEndOfTableHeaderOnly;
      if (!ends_here) return EFI_NOT_FOUND;
      length = table.bytes.size();
      ++table.count;
      break;
    }
    length += record->size();
    ++table.count;
    if (Structure(*record).Type() == SMBIOS_TYPE_END_OF_TABLE) break;
  }
  table.bytes = table.bytes.first(length);
  return {};
}

bool AnchorMatches(const FoundTable& found) {
  const AsciiText anchor = found.version3 ? AsciiText("_SM3_") : AsciiText("_SM_");
  return AsAscii(BytesAt(found.entry_point, anchor.size())) == anchor;
}

void PrintEntryPoint2(const uint8_t* pointer) {
  const auto entry = Load<SMBIOS_TABLE_ENTRY_POINT>(BytesAt(pointer, sizeof(SMBIOS_TABLE_ENTRY_POINT)));
  PrintData(kEntryPointTitle2);
  PrintData(kAnchorLine, AsAscii(BytesOf(entry.AnchorString)));
  PrintData(kChecksumLine, entry.EntryPointStructureChecksum);
  PrintData(kEntryPointLengthLine, entry.EntryPointLength);
  PrintData(kVersionLine, entry.MajorVersion, entry.MinorVersion);
  PrintData(kStructureCountLine, uint16_t{entry.NumberOfSmbiosStructures});
  PrintData(kLargestStructureLine, uint16_t{entry.MaxStructureSize});
  PrintData(kTableAddressLine, uint64_t{entry.TableAddress});
  PrintData(kTableLengthLine, uint16_t{entry.TableLength});
  PrintData(kRevisionLine, entry.EntryPointRevision);
  PrintData(kBcdRevisionLine, entry.SmbiosBcdRevision);
  PrintData(kIntermediateAnchorLine, AsAscii(BytesOf(entry.IntermediateAnchorString)));
  PrintData(kIntermediateChecksumLine, entry.IntermediateChecksum);
  PrintData(kFormattedAreaLine);
  PrintHexDump(2, 0, BytesOf(entry.FormattedArea));
  PrintData(u"\n");
}

void PrintEntryPoint3(const uint8_t* pointer) {
  const auto entry = Load<SMBIOS_TABLE_3_0_ENTRY_POINT>(BytesAt(pointer, sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT)));
  PrintData(kEntryPointTitle3);
  PrintData(kAnchorLine, AsAscii(BytesOf(entry.AnchorString)));
  PrintData(kChecksumLine, entry.EntryPointStructureChecksum);
  PrintData(kEntryPointLengthLine, entry.EntryPointLength);
  PrintData(kVersionLine, entry.MajorVersion, entry.MinorVersion);
  PrintData(kDocumentRevisionLine, entry.DocRev);
  PrintData(kTableMaximumSizeLine, uint32_t{entry.TableMaximumSize});
  PrintData(kTableAddressLine, uint64_t{entry.TableAddress});
  PrintData(kRevisionLine, entry.EntryPointRevision);
  PrintData(u"\n");
}

void PrintEntryPoint(const FoundTable& found) {
  found.version3 ? PrintEntryPoint3(found.entry_point) : PrintEntryPoint2(found.entry_point);
}

// Records that the walk does not reach stay zero.
Result<Vector<SmbiosStatisticsRecord>> BuildStatistics(const Table& table) {
  Vector<SmbiosStatisticsRecord> records;
  if (!records.Resize(table.count)) return EFI_OUT_OF_RESOURCES;
  uint16_t handle = FirstHandle(table);
  for (size_t index = 0; index < table.count && handle != kNoHandle; ++index) {
    const std::optional<FoundStructure> found = FindSmbiosStructure(table, handle);
    if (!found) break;
    records[index] = {static_cast<uint16_t>(index + 1), found->structure.Type(), handle,
                      static_cast<uint16_t>(found->offset), static_cast<uint16_t>(found->structure.Whole().size())};
    handle = found->next_handle;
  }
  return records;
}

void PrintStatistics(const FoundTable& found, std::span<const SmbiosStatisticsRecord> records) {
  PrintData(u"\n============================================================\n");
  PrintEntryPoint(found);
  PrintData(u"============================================================\n");
  for (const SmbiosStatisticsRecord& record : records) {
    PrintData(kStatisticsIndex, record.index);
    PrintData(kStatisticsType, record.type);
    PrintData(kStatisticsHandle, record.handle);
    PrintData(kStatisticsOffset, record.offset);
    PrintData(kStatisticsLength, record.length);
    PrintData(u"\n");
  }
}

void PrintQueryHeader(const Query& query) {
  PrintData(u"=========================================================\n");
  PrintData(kQueryTitle);
  query.type == kAnyType ? PrintData(kAnyTypeLine) : PrintData(kTypeLine, query.type);
  query.handle ? PrintData(kHandleLine, *query.handle) : PrintData(kAnyHandleLine);
  PrintData(kShowTypeLabel);
  PrintData(u"%s\n\n", DisplayLevelName(query.level));
}

void ShowStructure(const FoundStructure& found, size_t index, Version version) {
  const Structure& structure = found.structure;
  PrintData(u"\n=========================================================\n");
  PrintData(kStructureTitle, structure.Type(), structure.Handle());
  PrintData(kStructurePlace, index, structure.Whole().size());
  PrintData(kStructureAddress, structure.Whole().data());
  PrintHexDump(0, 0, structure.Whole());
  DecodeSmbiosStructure(structure, {.version = version});
  PrintData(u"\n");
}

Result<void> ShowStructures(const FoundTable& found, const Query& query) {
  PrintEntryPoint(found);
  PrintQueryHeader(query);
  const Table& table = found.table;
  uint16_t handle = query.handle.value_or(FirstHandle(table));
  for (size_t index = 0; index < table.count && handle != kNoHandle; ++index) {
    const std::optional<FoundStructure> structure = FindSmbiosStructure(table, handle);
    if (!structure) break;
    handle = structure->next_handle;
    if (query.type != kAnyType && query.type != structure->structure.Type()) continue;
    ShowStructure(*structure, index, table.version);
    if (query.handle) break;
    if (IsBreakRequested()) return EFI_NOT_FOUND;
  }
  PrintData(u"\n=========================================================\n");
  return {};
}

Result<void> ProcessTable(FoundTable& found, const Query& query) {
  if (!AnchorMatches(found)) return Fail(EFI_NOT_FOUND, kTableDamaged);
  if (found.version3) TRY(WalkTable3(found.table));
  const Result<Vector<SmbiosStatisticsRecord>> statistics = BuildStatistics(found.table);
  if (!statistics) return Fail(EFI_NOT_FOUND, kNoMemoryForStatistics);
  if (query.statistics) {
    PrintStatistics(found, *statistics);
    return {};
  }
  return ShowStructures(found, query);
}

Result<void> SmbiosviewCommandHandler(const Invocation& call) {
  const Query query = TRY(ReadQuery(call));
  std::optional<FoundTable> tables[] = {Discover2(), Discover3()};
  if (!tables[0] && !tables[1]) return Fail(EFI_NOT_FOUND, kCannotGetTable);
  for (std::optional<FoundTable>& table : tables) {
    if (table) TRY(ProcessTable(*table, query));
  }
  return {};
}

}  // namespace

constinit const Command kSmbiosviewCommand{u"smbiosview", SmbiosviewCommandHandler, kSmbiosviewManual, kFlags,
                                           Exactly(0),    Parsing::kFlagsAndNumbers};

}  // namespace lumvo::shell::commands::debug::smbios
