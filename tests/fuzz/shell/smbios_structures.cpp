// A version, then a structure table: walks it by handle as smbiosview does and decodes every structure. The event log
// of a type 15 structure is read from the same input, its address taken as an offset.
#include "shell/commands/debug/smbios/commands.h"
#include "shell/commands/debug/smbios/structure.h"
#include "shell/lib/streams.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/file.h"

using namespace lumvo;
using namespace lumvo::shell::commands::debug::smbios;

namespace {

constexpr size_t kMostStructures = 256;

Bytes fuzz_input;

Bytes ReadFromInput(uint64_t address, uint64_t size) {
  if (address > fuzz_input.size()) return {};
  return fuzz_input.subspan(address, std::min<uint64_t>(size, fuzz_input.size() - address));
}

EFI_STATUS WriteNowhere(EFI_FILE_PROTOCOL*, size_t*, const void*) { return EFI_SUCCESS; }

void StartMachine() {
  static tests::Machine& machine = *new tests::Machine({.console = false});
  static EFI_FILE_PROTOCOL sink{.Write = WriteNowhere};
  static_cast<void>(machine);
  // The decoders' labels are texts of the command set.
  static const bool registered = texts.Register(kCommandSet.guid).has_value();
  tests::Require(registered);
  shell::OwnParameters().StdOut = &sink;
}

}  // namespace

FUZZ(input) {
  if (input.size() < 2) return;
  StartMachine();
  fuzz_input = input;
  const Version version{static_cast<uint8_t>(input[0] >> 4), static_cast<uint8_t>(input[0] & 0xF)};
  const Table table{.bytes = input.subspan(1), .count = kMostStructures, .version = version};
  uint16_t handle = FirstHandle(table);
  for (size_t index = 0; index < table.count && handle != kNoHandle; ++index) {
    const std::optional<FoundStructure> found = FindSmbiosStructure(table, handle);
    if (!found) break;
    const Bytes whole = found->structure.Whole();
    tests::Require(whole.data() >= table.bytes.data() &&
                   whole.data() + whole.size() <= table.bytes.data() + table.bytes.size());
    DecodeSmbiosStructure(found->structure, {.version = version, .read_memory = ReadFromInput});
    handle = found->next_handle;
  }
}
