// Whatever the flash holds, the store opens, and a write neither loses nor revives a variable.
#include "firmware_core/runtime/variable_store.h"

#include "base/text/text.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/fake_flash.h"

using namespace lumvo;
using namespace firmware_core::runtime;
using tests::Require;

namespace {

struct OpenedStore : VariableStore {
  explicit OpenedStore(Flash& flash) { Open(flash, copy, links); }

  std::vector<uint8_t> AllVariables() const {
    std::vector<uint8_t> all;
    for (auto variable = Log().First(); variable; variable = Log().After(*variable)) {
      Require(Log().Find(variable->key)->offset == variable->offset);
      all.append_range(variable->key.name);
      all.append_range(variable->data);
    }
    return all;
  }

  std::vector<uint8_t> copy = std::vector<uint8_t>(kVariableStoreEnd);
  std::vector<uint32_t> links = std::vector<uint32_t>(VariableLog::LinksFor(kVariableStoreEnd));
};

}  // namespace

// The input is the start of the flash, and also of the room behind the store.
FUZZ(input) {
  tests::FakeFlash flash;
  input = input.first(std::min(input.size(), kVariableStoreEnd));
  for (const size_t offset : {size_t{0}, kVariableStoreEnd})
    MemoryMove(MutableBytes(flash.bytes).subspan(offset), input);

  OpenedStore store(flash);
  Ignore(store.Write({BytesOf(u"A"), {}}, EFI_VARIABLE_NON_VOLATILE, BytesOf("more"), true));
  Ignore(store.Delete({BytesOf(u"B"), {}}));
  Require(OpenedStore(flash).AllVariables() == store.AllVariables());
}
