// The system event log that a type 15 structure points to: its header and its records, read within the log area and
// within each record's own length.
#include "base/memory/byte_reader.h"
#include "shell/commands/debug/smbios/fields.h"
#include "shell/commands/debug/smbios/names.h"

namespace lumvo::shell::commands::debug::smbios {
namespace {

constexpr uint8_t kMemoryMapped = 3;
constexpr uint8_t kEndOfLog = 0xFF;
constexpr size_t kHeaderType1Size = 16;
constexpr size_t kShortestRecord = 8;  // The type, the length and the time.
constexpr uint8_t kReadFlag = 0x80;

enum RecordOffset : size_t { kType = 0, kLength = 1, kYear = 2, kFormat = 8, kData = 9 };

void PrintEventLogHeaderType1(Bytes header) {
  PrintData(kSystemEventLogHeaderType1Format);
  PrintData(kHeaderOemReserved, header[0], header[1], header[2], header[3], header[4]);
  PrintData(kMultipleEventTimeWindow, header[5]);
  PrintData(kMultipleEventCountIncrement, header[6]);
  PrintData(kPreBootEventLogResetCmosAddress, header[7]);
  PrintData(kPreBootEventLogResetCmosBit, header[8]);
  PrintData(kCmosChecksumStartingOffset, header[9]);
  PrintData(kCmosChecksumByteCount, header[10]);
  PrintData(kHeaderReserved, header[12], header[13], header[14]);
  PrintData(kHeaderRevision, header[15]);
}

// The variable data of one record, each field only when the record holds it.
void PrintRecordData(Bytes record) {
  const auto dword = [record](size_t offset) -> std::optional<uint32_t> {
    if (offset + sizeof(uint32_t) > record.size()) return std::nullopt;
    return Load<uint32_t>(record, offset);
  };
  const auto handle = [record]() {
    if (kData + sizeof(uint16_t) > record.size()) return;
    PrintData(kFailedElementStructure);
    PrintData(kStructureHandle, Load<uint16_t>(record, kData));
  };
  const auto counter = [&dword](size_t offset) {
    if (const auto value = dword(offset)) PrintData(kMultipleEventCounter, *value);
  };
  const uint8_t format = record[kFormat];
  PrintEventLogDataFormat(format);
  switch (format) {
    case 0: return PrintData(kNoStandardFormatDataIsAvailable);
    case 1: return handle();
    case 2: return counter(kData);
    case 3: handle(); return counter(kData + sizeof(uint16_t));
    case 4:
      if (const auto first = dword(kData)) {
        PrintData(kPostResultsBitmapFirstDword);
        PrintBitNames(names::kPostResultsFirst, *first);
      }
      if (const auto second = dword(kData + sizeof(uint32_t))) {
        PrintData(kPostResultsBitmapSecondDword);
        PrintBitNames(names::kPostResultsSecond, *second);
      }
      return;
    case 5:
    case 6:
      if (const auto type = dword(kData)) PrintManagementEventTypes(*type);
      if (format == 6) counter(kData + sizeof(uint32_t));
      return;
    default:
      PrintData(format < 0x80 ? kUnusedAvailableForAssignmentByThisSpecification
                              : kAvailableForSystemAndOemSpecificAssignments);
  }
}

void PrintRecord(Bytes record) {
  PrintEventLogType(record[kType]);
  PrintData(kRecordLength);
  Out(u" %d\r\n", {record.size()});
  PrintData((record[kLength] & kReadFlag) != 0 ? kRecordRead : kRecordNotRead);
  PrintData(kDateTime);
  const uint8_t year = record[kYear];
  if (year <= 0x79) {
    Out(u"20");
  } else if (year >= 0x80 && year <= 0x99) {
    Out(u"19");
  } else {
    return PrintData(kYearError);
  }
  PrintData(kRecordDate, year, record[3], record[4], record[5], record[6], record[7]);
  if (record.size() > kShortestRecord) PrintRecordData(record);
}

// Ends at the end-of-log record, at the end of the data, or at a record that is too short to advance or that runs past
// the data.
void PrintEventLogRecords(Bytes data) {
  PrintData(kSystemEventLogRecords);
  for (size_t offset = 0; offset + 2 <= data.size();) {
    const Bytes rest = data.subspan(offset);
    if (rest[kType] == kEndOfLog) return;
    const size_t length = rest[kLength] & ~kReadFlag;
    if (length < kShortestRecord || length > rest.size()) return;
    PrintRecord(rest.first(length));
    offset += length;
  }
}

}  // namespace

void PrintEventLog(const Fields& f) {
  const uint8_t method = f.Byte(0x0A);
  if (method != kMemoryMapped) return PrintData(kAccessMethodNotSupported, method);
  const uint32_t address = f.Get<uint32_t>(0x10).value_or(0);
  const uint16_t area_length = f.Get<uint16_t>(0x04).value_or(0);
  const uint16_t header_start = f.Get<uint16_t>(0x06).value_or(0);
  const uint16_t data_start = f.Get<uint16_t>(0x08).value_or(0);
  // The log area begins with the header; the records run from their own start to the end of the area.
  const Bytes area = f.Context().read_memory(uint64_t{address} + header_start, area_length);

  PrintData(kLogHeader);
  switch (const uint8_t format = f.Byte(0x14)) {
    case 0: PrintData(kNoHeader); break;
    case 1:
      PrintData(kType1LogHeader);
      if (area.size() >= kHeaderType1Size) PrintEventLogHeaderType1(area.first(kHeaderType1Size));
      break;
    default:
      PrintData(format >= 0x80 ? kBiosVendorOemSpecificFormat : kAvailableForFutureAssignmentViaThisSpecification);
  }
  const size_t data_offset = data_start >= header_start ? size_t{data_start} - header_start : area.size();
  PrintEventLogRecords(area.subspan(std::min(data_offset, area.size())));
}

}  // namespace lumvo::shell::commands::debug::smbios
