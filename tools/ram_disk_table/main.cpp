// ram_disk_table TABLE: writes the ACPI table that RamDiskProvider installs beside its NVDIMM table.
#include "drivers/ram_disk/secondary_table.h"
#include "tools/common/files.h"
#include "tools/common/run_tool.h"

int main(int count, char** words) {
  using namespace lumvo;
  return tools::RunTool(count, words, {"TABLE"}, [](const tools::Arguments& arguments) {
    static constexpr auto kTable = drivers::ram_disk::BuildSecondaryTable();
    tools::WriteFileIfChanged(arguments[0], kTable);
  });
}
