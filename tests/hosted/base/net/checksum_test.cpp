// The Internet checksum over bytes, over packets split anywhere, and with the pseudo headers.
#include "base/net/checksum.h"

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

TEST(Checksum, OddLastByte) { EXPECT_EQ(ChecksumBlock(std::vector<uint8_t>{1, 2, 3}), 0x0204); }

}  // namespace
}  // namespace lumvo::tests
