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
  Out(u"System Event Log Header Type1 Format:\r\n");
  Out(u"OEM Reserved:\r\n0x%x 0x%x 0x%x 0x%x 0x%x\r\n", {header[0], header[1], header[2], header[3], header[4]});
  Out(u"Multiple Event Time Window: 0x%x\r\n", {header[5]});
  Out(u"Multiple Event Count Increment: 0x%x\r\n", {header[6]});
  Out(u"Pre-boot Event Log Reset - CMOS Address: 0x%x\r\n", {header[7]});
  Out(u"Pre-boot Event Log Reset - CMOS Bit Index: 0x%x\r\n", {header[8]});
  Out(u"CMOS Checksum - Starting Offset: 0x%x\r\n", {header[9]});
  Out(u"CMOS Checksum - Byte Count: 0x%x\r\n", {header[10]});
  Out(u"Reserved: 0x%x 0x%x 0x%x\r\n", {header[12], header[13], header[14]});
  Out(u"HeaderRevision: 0x%x\r\n", {header[15]});
}

// The variable data of one record, each field only when the record holds it.
void PrintRecordData(Bytes record) {
  const auto dword = [record](size_t offset) -> std::optional<uint32_t> {
    if (offset + sizeof(uint32_t) > record.size()) return std::nullopt;
    return Load<uint32_t>(record, offset);
  };
  const auto handle = [record]() {
    if (kData + sizeof(uint16_t) > record.size()) return;
    Out(u"SMBIOS structure associated with the hardware element that failed\r\n");
    Out(u"Structure handle = 0x%x\r\n", {Load<uint16_t>(record, kData)});
  };
  const auto counter = [&dword](size_t offset) {
    if (const auto value = dword(offset)) Out(u"multiple-event counter: 0x%x\r\n", {*value});
  };
  const uint8_t format = record[kFormat];
  PrintEventLogDataFormat(format);
  switch (format) {
    case 0: return Out(u"No standard format data is available\r\n");
    case 1: return handle();
    case 2: return counter(kData);
    case 3: handle(); return counter(kData + sizeof(uint16_t));
    case 4:
      if (const auto first = dword(kData)) {
        Out(u"POST Results Bitmap - First DWORD:\r\n");
        PrintBitNames(names::kPostResultsFirst, *first);
      }
      if (const auto second = dword(kData + sizeof(uint32_t))) {
        Out(u"POST Results Bitmap - Second DWORD:\r\n");
        PrintBitNames(names::kPostResultsSecond, *second);
      }
      return;
    case 5:
    case 6:
      if (const auto type = dword(kData)) PrintManagementEventTypes(*type);
      if (format == 6) counter(kData + sizeof(uint32_t));
      return;
    default:
      Out(format < 0x80 ? u"Unused, available for assignment by this specification\r\n"
                        : u"Available for system- and OEM-specific assignments\r\n");
  }
}

void PrintRecord(Bytes record) {
  PrintEventLogType(record[kType]);
  Out(u"Log Header Len: ");
  Out(u" %d\r\n", {record.size()});
  Out((record[kLength] & kReadFlag) != 0 ? u"This record has been read\r\n" : u"This record has not been read\r\n");
  Out(u"Date/Time: ");
  const uint8_t year = record[kYear];
  if (year <= 0x79) {
    Out(u"20");
  } else if (year >= 0x80 && year <= 0x99) {
    Out(u"19");
  } else {
    return Out(u"error");
  }
  Out(u"%02x/%02x/%02x, %x:%x:%x\r\n", {year, record[3], record[4], record[5], record[6], record[7]});
  if (record.size() > kShortestRecord) PrintRecordData(record);
}

// Ends at the end-of-log record, at the end of the data, or at a record that is too short to advance or that runs past
// the data.
void PrintEventLogRecords(Bytes data) {
  Out(u"\r\nSystem Event Log records:\r\n");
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
  if (method != kMemoryMapped) return Out(u"Access Method %d has not supported\r\n", {method});
  const uint32_t address = f.Get<uint32_t>(0x10).value_or(0);
  const uint16_t area_length = f.Get<uint16_t>(0x04).value_or(0);
  const uint16_t header_start = f.Get<uint16_t>(0x06).value_or(0);
  const uint16_t data_start = f.Get<uint16_t>(0x08).value_or(0);
  // The log area begins with the header; the records run from their own start to the end of the area.
  const Bytes area = f.Context().read_memory(uint64_t{address} + header_start, area_length);

  Out(u"\r\nLog Header: ");
  switch (const uint8_t format = f.Byte(0x14)) {
    case 0: Out(u"No Header\r\n"); break;
    case 1:
      Out(u"Type 1 log header\r\n");
      if (area.size() >= kHeaderType1Size) PrintEventLogHeaderType1(area.first(kHeaderType1Size));
      break;
    default:
      Out(format >= 0x80 ? u"BIOS Vendor/OEM-specific format\r\n"
                         : u"Available for future assignment via this specification\r\n");
  }
  const size_t data_offset = data_start >= header_start ? size_t{data_start} - header_start : area.size();
  PrintEventLogRecords(area.subspan(std::min(data_offset, area.size())));
}

}  // namespace lumvo::shell::commands::debug::smbios
