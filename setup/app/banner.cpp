// Checked views of the SMBIOS records that the banner reads, and the arithmetic of their speeds and sizes.
#include "setup/app/banner.h"

#include "base/memory/sizes.h"

namespace lumvo::setup::app {
namespace {

// The most that a record and its strings may take.
constexpr size_t kLargestRecord = 64 * kKiB;

}  // namespace

Result<SmbiosRecord> SmbiosRecord::At(const SMBIOS_STRUCTURE* header) {
  if (header == nullptr || header->Length < sizeof(SMBIOS_STRUCTURE)) return EFI_INVALID_PARAMETER;
  const Bytes record = BytesAt(header, kLargestRecord);
  const Bytes formatted = record.first(header->Length);
  const Bytes rest = record.subspan(header->Length);
  // The strings end with an empty one; a record without any has two zeros.
  for (size_t index = 0; index + 1 < rest.size(); ++index) {
    if (rest[index] == 0 && rest[index + 1] == 0) return SmbiosRecord(formatted, rest.first(index + 1));
  }
  return EFI_INVALID_PARAMETER;
}

std::optional<AsciiText> SmbiosRecord::String(uint8_t number) const {
  if (number == 0) return AsciiText();
  Bytes rest = strings_;
  for (uint8_t count = 1; !rest.empty(); ++count) {
    const size_t length = std::find(rest.begin(), rest.end(), uint8_t{0}) - rest.begin();
    if (length == 0) return std::nullopt;
    if (count == number) return AsciiText(reinterpret_cast<const char*>(rest.data()), length);
    rest = rest.subspan(std::min(length + 1, rest.size()));
  }
  return std::nullopt;
}

ProcessorSpeed SplitSpeed(uint16_t megahertz) {
  constexpr uint32_t kPerGigahertz = 1000, kPerHundredth = 10;
  return {megahertz / kPerGigahertz, megahertz % kPerGigahertz / kPerHundredth};
}

uint64_t MappedMebibytes(const SmbiosRecord& record) {
  const auto start = record.Read<uint32_t>(offsetof(SMBIOS_TABLE_TYPE19, StartingAddress));
  if (start == SMBIOS_TABLE_TYPE19::kUseExtendedAddresses) {
    const auto first = record.Read<uint64_t>(offsetof(SMBIOS_TABLE_TYPE19, ExtendedStartingAddress));
    const auto last = record.Read<uint64_t>(offsetof(SMBIOS_TABLE_TYPE19, ExtendedEndingAddress));
    return (last + 1 - first) >> 20;
  }
  const auto last = record.Read<uint32_t>(offsetof(SMBIOS_TABLE_TYPE19, EndingAddress));
  return (uint64_t{last} + 1 - start) >> 10;
}

}  // namespace lumvo::setup::app
