// Turns coded SMBIOS fields into text: names looked up in tables, names of set bits, and the decoders of fields whose
// bits the SMBIOS standard fixes one by one.
#pragma once

#include <optional>

#include "base/print/format.h"
#include "base/text/text.h"
#include "shell/commands/debug/smbios/smbios.texts.h"
#include "shell/lib/print.h"

namespace lumvo::shell::commands::debug::smbios {

// The key's low byte is a value; a high byte above it makes the row stand for the range from low to high.
struct ValueName {
  uint16_t key;
  TerminatedText text;
};

struct SmbiosBitName {
  uint8_t bit;
  TerminatedText text;
};

using SmbiosValueTable = std::span<const ValueName>;
using SmbiosBitTable = std::span<const SmbiosBitName>;

constexpr uint16_t Range(uint8_t low, uint8_t high) { return static_cast<uint16_t>(high << 8 | low); }

// A text of the set that takes no arguments: a field's name, a label or a fixed line.
using Label = Message<"">;

// The plain formats of the decoders, beside their texts: the format as it stands, and the arguments, table names among
// them, verbatim.
void Out(TerminatedText format, FormatArguments arguments = {});

// The name of the first row that holds the value, cut as the shell's 66-character buffer cuts it.
std::optional<Text> LookupValueText(SmbiosValueTable table, uint8_t value);

// The name with a line end as far as the buffer has room, or "Undefined Value\n".
void PrintValueName(SmbiosValueTable table, uint8_t value);

// The names of the set bits, joined by " | ", or "No Info"; then the set bits that have no name; then a line end.
void PrintBitNames(SmbiosBitTable table, uint32_t value);

void PrintChassisStatus(uint8_t value);
void PrintInterleaveSupport(uint8_t value);
void PrintPortConnectorType(uint8_t value);
void PrintOnboardDeviceType(uint8_t value);
void PrintEventLogType(uint8_t value);
void PrintEventLogDataFormat(uint8_t value);
void PrintMemoryErrorType(uint8_t value);
void PrintMemoryErrorGranularity(uint8_t value);
void PrintMemoryErrorOperation(uint8_t value);
void PrintErrorCorrectCapability(uint8_t value);
void PrintMemoryModuleType(uint16_t value);
void PrintMemoryModuleSize(uint8_t value);
void PrintTpmDeviceCharacteristics(uint64_t value);
void PrintBiosCharacteristics(uint64_t value);
void PrintBiosCharacteristicsExt1(uint8_t value);
void PrintBiosCharacteristicsExt2(uint8_t value, bool from_2_4, bool from_2_7);
void PrintProcessorVoltage(uint8_t value);
void PrintProcessorStatus(uint8_t value);
void PrintCacheConfiguration(uint16_t value);
void PrintSlotId(uint16_t slot_id, uint8_t slot_type);
void PrintSystemBootStatus(uint8_t value);
void PrintSystemResetCapabilities(uint8_t value);
void PrintHardwareSecuritySettings(uint8_t value);
void PrintPowerSupplyCharacteristics(uint16_t value);
void PrintManagementEventTypes(uint32_t value);
void ProcessorFamilyText(uint8_t family);
void ProcessorFamily2Text(uint16_t family);
void PrintBankConnections(uint8_t value);

// Of the type 15 structure and the log it points to.
void PrintEventLogAccessMethod(uint8_t method);

}  // namespace lumvo::shell::commands::debug::smbios
