// A terminal's screen.
#pragma once

#include "base/print/format.h"
#include "firmware_core/devices/console/text_grid.h"
#include "firmware_core/devices/terminal/dialect.h"
#include "uefi/protocol/serial_io.h"

namespace lumvo::firmware_core::devices::terminal {

// Keeps track of what the far end has been told, and sends a colour or a cursor movement only when it comes to matter.
class Output final : public console::TextGrid {
 public:
  Output(EFI_SERIAL_IO_PROTOCOL& line, const Dialect& dialect);

 private:
  bool CanShow(CHAR16 c) const override;
  void Draw(CHAR16 c) override;
  void ReturnCarriage() override;
  void FeedLine(bool scroll) override;
  void Clear() override;
  Result<void> Present() override;

  void SendColours();
  void SendCursorPosition();
  void MoveFromWhereItIs(int32_t column, int32_t row);
  void SendUtf8(CHAR16 c);
  void Send(char byte);
  template <class... Arguments>
  void SendSequence(AsciiFormat<Arguments...> format, const Arguments&... arguments);
  void Transmit();

  EFI_SERIAL_IO_PROTOCOL& line_;
  const Dialect& dialect_;
  SIMPLE_TEXT_OUTPUT_MODE far_end_ = State();

  // The far end may have more or fewer rows than the grid, so its row numbers are ours only from a clearing until the
  // text first scrolls. At other times the cursor is moved by distance.
  bool rows_agree_ = false;

  char unsent_[128];
  size_t unsent_size_ = 0;
  Result<void> outcome_;
};

}  // namespace lumvo::firmware_core::devices::terminal
