// The editors with a mouse: how its movement becomes cells, clicks that move the cursor, and a drag that selects.
#include <deque>

#include "base/image/image.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "firmware_core/devices/cpu_io/cpu_io.h"
#include "shell/commands/debug/editors/frame.h"
#include "shell/commands/debug/editors/hex_line_store.h"
#include "tests/support/shell/running_shell.h"
#include "uefi/protocol/simple_pointer.h"

namespace lumvo::tests {
namespace {

using namespace shell::commands::debug::editors;
using keys::Control;

// A mouse that the test moves. Each state is read once, in order; one at a time, installed for its life.
class FakePointer {
 public:
  explicit FakePointer(uint64_t resolution = 1) {
    current_ = this;
    mode_ = {.ResolutionX = resolution, .ResolutionY = resolution, .LeftButton = true, .RightButton = true};
    ready_ = Must(Event::Create(EVT_NOTIFY_WAIT, TPL_NOTIFY, Notify::Of<&FakePointer::Poll>(*this)));
    protocol_ = {.Reset = Reset, .GetState = GetState, .WaitForInput = ready_.Get(), .Mode = &mode_};
    installed_ = Must(InstalledProtocols::Install(nullptr, {{EFI_SIMPLE_POINTER_PROTOCOL::kGuid, &protocol_}}));
  }
  ~FakePointer() {
    installed_ = {};
    current_ = nullptr;
  }

  void Move(int32_t right, int32_t down, bool left_button = false) {
    states_.push_back({.RelativeMovementX = right, .RelativeMovementY = down, .LeftButton = left_button});
  }

 private:
  void Poll() {
    if (!states_.empty()) ready_.Signal();
  }
  static EFI_STATUS Reset(EFI_SIMPLE_POINTER_PROTOCOL*, BOOLEAN) { return EFI_SUCCESS; }
  static EFI_STATUS GetState(EFI_SIMPLE_POINTER_PROTOCOL*, EFI_SIMPLE_POINTER_STATE* state) {
    if (current_->states_.empty()) return EFI_NOT_READY;
    *state = current_->states_.front();
    current_->states_.pop_front();
    return EFI_SUCCESS;
  }

  static inline FakePointer* current_ = nullptr;
  std::deque<EFI_SIMPLE_POINTER_STATE> states_;
  EFI_SIMPLE_POINTER_MODE mode_{};
  EFI_SIMPLE_POINTER_PROTOCOL protocol_{};
  Event ready_;
  InstalledProtocols installed_;
};

TEST(PointerScaling, MovesByCellsAndKeepsWhatIsLeft) {
  // Fifty counts of the resolution cross the screen: 80 columns for 50 counts at resolution 1.
  PointerAxis axis;
  EXPECT_EQ(axis.Scale(5, 80, 1), 8);
  EXPECT_EQ(axis.Scale(-5, 80, 1), -8);
  PointerAxis slow;
  EXPECT_EQ(slow.Scale(1, 25, 2), 0);
  EXPECT_EQ(slow.Scale(3, 25, 2), 1);  // 0.25 row was kept, and adds up.
  // A device without a resolution on an axis does not move along it.
  PointerAxis none;
  EXPECT_EQ(none.Scale(1000, 80, 0), 0);

  MousePosition mouse{.row = 2, .column = 10};
  const EFI_SIMPLE_POINTER_MODE mode{.ResolutionX = 0, .ResolutionY = 1};
  mouse.Follow({.RelativeMovementX = 500, .RelativeMovementY = -100}, mode, 80, 25, {2, 24, 10, 57});
  EXPECT_EQ(mouse.row, 2U);
  EXPECT_EQ(mouse.column, 10U);
  mouse.Follow({.RelativeMovementY = 1000}, {.ResolutionX = 1, .ResolutionY = 1}, 80, 25, {2, 24, 10, 57});
  EXPECT_EQ(mouse.row, 24U);
}

TEST(PointerScaling, ABlankColumnTakesTheNextByte) {
  struct Case {
    size_t column, byte_column;
    bool high;
  };
  for (const auto [column, byte_column, high] : {
           Case{10, 1, true},                         // On the first digits.
           Case{11, 1, false},                        //
           Case{12, 2, true},                         // The blank after a byte.
           Case{33, 9, true},                         // The blank after the eighth byte,
           Case{34, 9, true},                         // and the one between the halves.
           Case{35, 9, true},                         //
           Case{57, 16, false}, Case{70, 16, false},  // Beyond the bytes, as far as the pointer is allowed.
       }) {
    const PointerByte byte = ByteUnderPointer(column);
    EXPECT_EQ(byte.byte_column, byte_column) << column;
    EXPECT_EQ(byte.high, high) << column;
  }
}

class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(firmware_core::devices::cpu_io::InstallCpuIo(ImageHandle())); }

  // Lets the editor read what the pointer was given.
  void Settle() { shell.Type(""); }
  const Screen::Cell& Cell(size_t row, size_t column) const { return shell.Display().At(row - 1, column - 1); }
  std::string StatusRow() const { return shell.Display().Row(24); }

  RunningShell shell{{{"a.txt", "alpha\r\nbeta\r\ngamma\r\n"}, {"b.bin", "ABCDEFGHIJKLMNOP\x01\x7F"}}};
  FakePointer pointer;
};

TEST_F(MouseTest, AClickInTheTextMovesTheCursor) {
  shell.Type("edit a.txt\r");
  // From row 2, column 1: 8 columns right and 2 rows down, onto "gamma", beyond its end.
  pointer.Move(5, 4, true);
  Settle();
  EXPECT_EQ(StatusRow().substr(0, 5), " 3,6 ") << StatusRow();
  // The pointer follows the cursor, and is shown inverted.
  EXPECT_EQ(Cell(4, 6).background, Cell(3, 1).foreground);
  EXPECT_NE(Cell(4, 5).background, Cell(4, 6).background);
  // Below the last line is the last line; moving without the button moves only the pointer.
  pointer.Move(0, 40);
  Settle();
  EXPECT_EQ(StatusRow().substr(0, 5), " 3,6 ") << StatusRow();
  EXPECT_EQ(Cell(24, 6).background, Cell(3, 1).foreground);
  EXPECT_NE(Cell(4, 6).background, Cell(24, 6).background);
  pointer.Move(0, 0, true);
  Settle();
  EXPECT_EQ(StatusRow().substr(0, 5), " 4,1 ") << StatusRow();
  shell.Type(Control('Q'));
  EXPECT_TRUE(shell.IsAtPrompt());
}

TEST_F(MouseTest, ADragSelectsBytesToCut) {
  shell.Type("hexedit b.bin\r");
  // The button goes down on the first byte, and the pointer moves on to the blank after the third.
  pointer.Move(0, 0, true);
  pointer.Move(5, 0, true);
  pointer.Move(0, 0);
  Settle();
  // The selection runs from the first byte to the fourth, which the pointer went on to; on a selected digit the
  // pointer inverts back.
  for (const size_t column : {10, 13, 16, 20}) EXPECT_EQ(Cell(2, column).background, Cell(2, 1).foreground) << column;
  EXPECT_EQ(Cell(2, 19).background, Cell(2, 1).background);
  EXPECT_EQ(Cell(2, 22).background, Cell(2, 1).background);
  shell.Type(Control('X'));
  shell.Type(Control('S'));
  shell.Type("\r");
  shell.Type(Control('Q'));
  EXPECT_TRUE(shell.IsAtPrompt()) << shell.Display().Text();
  EXPECT_EQ(shell.ReadFile("b.bin"), "EFGHIJKLMNOP\x01\x7F");
}

TEST_F(MouseTest, ADragBackwardsLeavesNoEnd) {
  shell.Type("hexedit b.bin\r");
  pointer.Move(10, 0, true);  // The sixth byte.
  pointer.Move(-10, 0, true);
  pointer.Move(0, 0);
  Settle();
  shell.Type(Control('X'));
  EXPECT_TRUE(StatusRow().contains("No Block is Selected")) << StatusRow();
  shell.Type(Control('Q'));
  EXPECT_TRUE(shell.IsAtPrompt());
}

}  // namespace
}  // namespace lumvo::tests
