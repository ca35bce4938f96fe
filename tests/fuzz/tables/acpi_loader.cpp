// Runs a table-loader script and lists the tables that it leads to. The input is the contents of every other file, and
// then the script.
#include "firmware_core/tables/acpi/table_set.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using namespace firmware_core::tables::acpi;

constexpr size_t kFileSize = 256;

class InputFiles final : public HostFiles {
 public:
  explicit InputFiles(Bytes input) : input_(input) {}

  Result<uint32_t> SizeOf(AsciiText name) override { return static_cast<uint32_t>(Contents(name).size()); }
  Result<void> Read(AsciiText name, MutableBytes contents) override {
    MemoryMove(contents, Contents(name));
    return {};
  }
  Result<void> Write(AsciiText /*name*/, uint32_t /*offset*/, Bytes /*bytes*/) override { return {}; }

 private:
  Bytes Contents(AsciiText name) const {
    return name == "etc/table-loader" ? input_.subspan(kFileSize) : input_.first(kFileSize);
  }

  Bytes input_;
};

}  // namespace

FUZZ(input) {
  static const Machine& machine = *new Machine({.console = false});
  if (input.size() < kFileSize) return;
  const size_t pages = machine.PagesInUse();
  InputFiles host(input);
  if (Result<LoadedFiles> files = LoadedFiles::Load(host)) {
    TableSet set = Must(TableSet::Create());
    if (!set.Adopt(*std::move(files))) Require(set.Tables().empty());
    for (const Table& table : set.Tables()) Require(table.bytes.size() <= kFileSize);
    if (!set.Tables().empty()) Must(set.Uninstall(set.Tables().back().key));
  }
  Require(machine.PagesInUse() == pages);
}

}  // namespace lumvo::tests
