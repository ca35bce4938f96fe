// The HOB list that a TDX guest's host writes.
#include "pei/platform/tdx.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/pei/fake_pei.h"
#include "tests/support/pei/fake_qemu.h"

FUZZ(input) {
  static const lumvo::tests::FakeQemu qemu;
  const lumvo::tests::FakePei core;
  std::vector list(std::from_range, input);
  lumvo::pei::platform::CopyHostHobs(list);
}
