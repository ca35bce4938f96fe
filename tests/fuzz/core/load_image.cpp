// Any file either is refused or loads, and unloading it leaves nothing behind.
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"

using namespace lumvo;

FUZZ(input) {
  static const auto& machine = *new tests::Machine({.memory = 16 * kMiB, .console = false});
  const std::pair in_use(machine.PoolInUse(), machine.PagesInUse());
  EFI_HANDLE image = nullptr;
  if (BootServices().LoadImage(false, ImageHandle(), nullptr, input.data(), input.size(), &image) == EFI_SUCCESS) {
    tests::Require(BootServices().UnloadImage(image) == EFI_SUCCESS);
  }
  tests::Require(std::pair(machine.PoolInUse(), machine.PagesInUse()) == in_use);
}
