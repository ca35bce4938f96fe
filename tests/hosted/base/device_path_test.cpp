// Checking and building device paths.
#include "base/device_path/handles.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using ByteList = std::vector<uint8_t>;

TEST(DevicePath, MalformedPathsAreRefused) {
  const ByteList cases[] = {
      {},
      {0x7F, 0xFF, 4},
      {1, 1, 0, 0, 0x7F, 0xFF, 4, 0},
      {1, 1, 3, 0, 0x7F, 0xFF, 4, 0},
      {1, 1, 9, 0, 0x7F, 0xFF, 4, 0},
      {1, 1, 4, 0, 0x7F, 0x01, 4, 0},
      {0x7F, 0xFF, 5, 0, 0},
  };
  for (const ByteList& bytes : cases) EXPECT_STATUS(DevicePathView::Parse(bytes), EFI_INVALID_PARAMETER);

  const ByteList short_pci_node{1, 1, 5, 0, 0, 0x7F, 0xFF, 4, 0, 0xAA};
  const DevicePathView path = Must(DevicePathView::Parse(short_pci_node));
  EXPECT_EQ(path.AsBytes().size(), 9U);
  EXPECT_EQ(path.First().As<PCI_DEVICE_PATH>(), nullptr);
}

TEST(DevicePath, AFileNameMustFitItsNode) {
  const DevicePath path = Must(BuildPathToFile(nullptr, u"a"));
  EXPECT_EQ(ToVector(path.View().AsBytes()), (ByteList{4, 4, 8, 0, 'a', 0, 0, 0, 0x7F, 0xFF, 4, 0}));
  EXPECT_OK(BuildPathToFile(nullptr, std::u16string(32764, u'a')));
  EXPECT_STATUS(BuildPathToFile(nullptr, std::u16string(32765, u'a')), EFI_BAD_BUFFER_SIZE);
}

TEST(DevicePath, TheHardwareFormCountsEveryEarlierSkippedNode) {
  const ACPI_HID_DEVICE_PATH root{.HID = PNP_ID_PCI_ROOT}, serial{.HID = PNP_ID_SERIAL_PORT};
  const PCI_DEVICE_PATH pci{.Function = 1};
  const DevicePathNode gap(kEndOfInstanceNode);
  const DevicePath path = Must(DevicePathBuilder()
                                   .AppendNode(root)
                                   .AppendNode(serial)
                                   .AppendNode(pci)
                                   .AppendNode(ATAPI_DEVICE_PATH{})
                                   .AppendNode(pci)
                                   .AppendNode(ATAPI_DEVICE_PATH{})
                                   .Finish());
  const DevicePath expected = Must(DevicePathBuilder()
                                       .AppendNode(root)
                                       .Append(gap)
                                       .AppendNode(pci)
                                       .Append(gap)
                                       .Append(gap)
                                       .AppendNode(pci)
                                       .Finish());
  EXPECT_TRUE(Must(BuildHardwareDevicePath(path)) == expected);
  EXPECT_EQ(Must(SplitInstances(expected)).size(), 4U);
}

}  // namespace
}  // namespace lumvo::tests
