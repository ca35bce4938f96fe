// A driver whose one controller needs a repair, to try the page of the drivers' health with.
#include "base/image/image.h"
#include "tests/images/test_health/test_health.h"

namespace lumvo {
namespace {

using namespace tests::test_health;

constexpr EFI_GUID kDriverPathGuid = "3F6A8C1E-9D24-4B57-A0E3-7C5B1D9F2A46"_guid;

constinit TestController controllers[] = {{.name = u"Test Controller"}};
constinit TestHealthDriver driver(kDriverPathGuid, {.name = u"Test Health Driver"});

}  // namespace

EFI_STATUS Main() { return driver.Start(controllers).Status(); }

}  // namespace lumvo
