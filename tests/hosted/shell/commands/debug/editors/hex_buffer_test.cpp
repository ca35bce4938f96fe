// The hex editor's cursor and edits without a screen: moving at the ends of lines and of the bytes, typing past the
// last byte, and deleting around the cursor.
#include "shell/commands/debug/editors/hex_buffer.h"

#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using shell::commands::debug::editors::HexBuffer;
using shell::commands::debug::editors::HexChange;
using Kind = HexChange::Kind;

constexpr size_t kScreenRows = 25;

HexBuffer BufferOf(size_t size) {
  HexBuffer buffer(kScreenRows);
  Buffer bytes = Must(Buffer::OfSize(size));
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
  buffer.TakeBytes(std::move(bytes));
  return buffer;
}

EFI_INPUT_KEY Scan(uint16_t code) { return {code, CHAR_NULL}; }
EFI_INPUT_KEY Char(CHAR16 c) { return {SCAN_NULL, c}; }

TEST(HexCursor, MovesWithinLinesAndTheBytes) {
  const Machine machine;
  HexBuffer buffer = BufferOf(40);  // Two full lines and eight bytes.
  struct Step {
    uint16_t key;
    size_t row, column;
    bool high;
  };
  for (const auto [key, row, column, high] : {
           Step{SCAN_LEFT, 1, 1, true},       // Nothing before the first byte.
           Step{SCAN_END, 1, 16, false},      // A full line ends on the low digit of its last byte,
           Step{SCAN_RIGHT, 2, 1, true},      // and the next line follows it.
           Step{SCAN_PAGE_DOWN, 3, 1, true},  // No further than the last line.
           Step{SCAN_END, 3, 9, true},        // After the last byte.
           Step{SCAN_RIGHT, 3, 9, true},      //
           Step{SCAN_UP, 2, 9, true},         //
           Step{SCAN_DOWN, 3, 9, true},       //
           Step{SCAN_PAGE_UP, 1, 9, true},    // No further than the first.
           Step{SCAN_LEFT, 1, 8, true},       //
           Step{SCAN_HOME, 1, 1, true},       //
           Step{SCAN_DOWN, 2, 1, true},       //
           Step{SCAN_LEFT, 1, 16, true},      // Back over the start of a line.
       }) {
    EXPECT_EQ(Must(buffer.HandleHexKey(Scan(key))).kind, Kind::kNone) << key;
    EXPECT_EQ(buffer.Row(), row) << key;
    EXPECT_EQ(buffer.Column(), column) << key;
    EXPECT_EQ(buffer.High(), high) << key;
  }
  // Down from the end of a full line onto a shorter one lands after its last byte.
  buffer.MoveHexCursorTo(2, 16, false);
  ASSERT_OK(buffer.HandleHexKey(Scan(SCAN_DOWN)));
  EXPECT_EQ(buffer.Column(), 9U);
  EXPECT_TRUE(buffer.High());
  EXPECT_FALSE(buffer.modified);
}

TEST(HexCursor, TypesPastTheEndAndDeletesAroundTheCursor) {
  const Machine machine;
  HexBuffer buffer = BufferOf(31);
  buffer.MoveToOffset(31);
  // A digit after the last byte adds one; filling the line adds the empty one after it.
  EXPECT_EQ(Must(buffer.HandleHexKey(Char(u'a'))).kind, Kind::kAll);
  const HexChange second = Must(buffer.HandleHexKey(Char(u'B')));
  EXPECT_EQ(second.kind, Kind::kLine);
  EXPECT_EQ(second.line, 2U);
  EXPECT_EQ(buffer.Size(), 32U);
  EXPECT_EQ(buffer.Store().At(31), 0xAB);
  EXPECT_EQ(buffer.Row(), 3U);
  EXPECT_EQ(buffer.Column(), 1U);
  EXPECT_TRUE(buffer.modified);

  EXPECT_EQ(Must(buffer.HandleHexKey(Char(CHAR_BACKSPACE))).kind, Kind::kAll);
  EXPECT_EQ(buffer.Size(), 31U);
  EXPECT_EQ(buffer.Offset(), 31U);
  EXPECT_EQ(Must(buffer.HandleHexKey(Scan(SCAN_DELETE))).kind, Kind::kNone);  // Nothing under the cursor.
  EXPECT_EQ(buffer.Size(), 31U);

  // The cursor stays on its byte when bytes before it go, and on the first after a range that held it.
  const Buffer removed = Must(buffer.DeleteHexRange(0, 4));
  EXPECT_EQ(removed.size(), 4U);
  EXPECT_EQ(removed[3], 3);
  EXPECT_EQ(buffer.Offset(), 27U);
  buffer.MoveToOffset(10);
  ASSERT_OK(buffer.DeleteHexRange(8, 5));
  EXPECT_EQ(buffer.Offset(), 8U);
  EXPECT_EQ(buffer.Store().At(8), 17);
  EXPECT_EQ(buffer.DeleteHexRange(20, 10).Status(), EFI_INVALID_PARAMETER);

  EXPECT_EQ(Must(buffer.HandleHexKey(Scan(SCAN_INSERT))).kind, Kind::kUnknownKey);
  EXPECT_EQ(Must(buffer.HandleHexKey(Char(0x01))).kind, Kind::kUnknownKey);
  EXPECT_EQ(Must(buffer.HandleHexKey(Char(u'z'))).kind, Kind::kNone);
}

}  // namespace
}  // namespace lumvo::tests
