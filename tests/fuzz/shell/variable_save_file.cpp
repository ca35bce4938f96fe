// The file from which dmpstore restores variables: whatever it holds, each record read lies within it, and a file
// that is accepted is rebuilt byte for byte from its records.
#include "base/memory/crc32.h"
#include "shell/commands/debug/devices/save_file.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo;
using namespace lumvo::shell::commands::debug::devices;

FUZZ(input) {
  const Result<Vector<VariableSaveRecord>> saved = ParseVariableSaveFile(input);
  if (!saved) return;
  Buffer rebuilt;
  for (const VariableSaveRecord& variable : *saved) {
    tests::Require(variable.data.empty() ||
                   (variable.data.data() >= input.data() &&
                    variable.data.data() + variable.data.size() <= input.data() + input.size()));
    const Result<Buffer> record =
        BuildVariableSaveRecord(variable.name, variable.vendor, variable.attributes, variable.data);
    tests::Require(record && rebuilt.AppendAll(*record));
  }
  tests::Require(BytesEqual(rebuilt, input));
}
