// The checks on a stored load option: what passes them is written back byte for byte.
#include "boot/load_option.h"

#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

using namespace boot;

FUZZ(input) {
  const auto record = ParseLoadOption({LoadOptionKind::kBoot, 1}, input);
  if (!record) return;
  const auto paths = BufferBuilder().Write(record->file_path.View().AsBytes()).Write(record->further_paths).Finish();
  const LoadOptionFields fields{record->attributes, BytesOf(record->description), *paths, record->optional_data};
  const auto written = fields.Serialize();
  Require(written && BytesEqual(*written, input));
}

}  // namespace lumvo::tests
