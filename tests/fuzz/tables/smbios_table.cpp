// Takes the host's SMBIOS table apart, and changes a string of each record.
#include "base/formats/smbios.h"
#include "firmware_core/tables/smbios/record_set.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

FUZZ(input) {
  using namespace firmware_core::tables::smbios;
  RecordSet set({});
  Require(set.AddTable(input).has_value());
  for (EFI_SMBIOS_HANDLE handle = SMBIOS_HANDLE_PI_RESERVED; const Record* record = set.Next(handle, nullptr);) {
    handle = record->Header().Handle;
    Ignore(set.UpdateString(handle, 1 + handle % 3, "changed"));
    Require(FirstSmbiosRecord(record->bytes)->size() == record->bytes.size());
  }
}

}  // namespace lumvo::tests
