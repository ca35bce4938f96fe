// The name that the IP layers give a card's interface in their settings.
#include "network/common/settings_item.h"

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

TEST(SettingsInterfaceName, IsEthAndTheIndexInDecimal) {
  const struct {
    uint16_t index;
    std::u16string name;
  } cases[] = {{0, u"eth0"}, {7, u"eth7"}, {10, u"eth10"}, {409, u"eth409"}, {UINT16_MAX, u"eth65535"}};
  for (const auto& test : cases) {
    CHAR16 name[network::common::kInterfaceNameSize];
    std::fill(std::begin(name), std::end(name), u'x');
    network::common::NameSettingsInterface(name, test.index);
    EXPECT_EQ(std::u16string(name), test.name);
  }
}

}  // namespace
}  // namespace lumvo::tests
