// Takes the place of the system table's console while it lives: far quicker than a terminal, and it traps on a place
// outside the screen.
#pragma once

#include <functional>

#include "base/image/image.h"
#include "base/services/adapter.h"
#include "tests/fuzz/fuzz.h"
#include "uefi/protocol/simple_text_input.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::tests {

// Plays a script of bytes as key strokes and answers the output calls, of which only cursor moves
// are checked. The constructor puts both interfaces into the system table and the destructor puts
// the saved table back, so the object must outlive whatever reads keys through it. A read never
// reports that no key is waiting: after the script, the way-out keys repeat without end.
class ScriptedConsole
    : public Implements<ScriptedConsole, EFI_SIMPLE_TEXT_INPUT_PROTOCOL, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "KEYS"_signature;

  // A key for each byte. Then the function is called, and keys follow that get out of every editor and dialog.
  ScriptedConsole(Bytes script, std::function<void()> at_end)
      : Implements({.ReadKeyStroke = Method<&ScriptedConsole::ReadKey>},
                   {.OutputString = Answer<EFI_SUCCESS>,
                    .QueryMode = Method<&ScriptedConsole::QueryMode>,
                    .SetAttribute = Answer<EFI_SUCCESS>,
                    .ClearScreen = Answer<EFI_SUCCESS>,
                    .SetCursorPosition = Method<&ScriptedConsole::MoveCursor>,
                    .EnableCursor = Answer<EFI_SUCCESS>,
                    .Mode = &mode_}),
        script_(script),
        at_end_(std::move(at_end)) {
    SystemTable().ConIn = Interface<EFI_SIMPLE_TEXT_INPUT_PROTOCOL>();
    SystemTable().ConOut = Interface<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL>();
  }
  ~ScriptedConsole() { SystemTable() = original_; }

 private:
  static constexpr size_t kColumns = 80;
  static constexpr size_t kRows = 25;
  static constexpr EFI_INPUT_KEY kEnter{SCAN_NULL, CHAR_CARRIAGE_RETURN};

  Result<void> ReadKey(EFI_INPUT_KEY& key) {
    // Down and Enter stand three times each, so that they come up more often than the other keys.
    static constexpr EFI_INPUT_KEY kSpecial[] = {{SCAN_UP, 0},
                                                 {SCAN_DOWN, 0},
                                                 {SCAN_DOWN, 0},
                                                 {SCAN_DOWN, 0},
                                                 {SCAN_LEFT, 0},
                                                 {SCAN_RIGHT, 0},
                                                 kEnter,
                                                 kEnter,
                                                 kEnter,
                                                 {0, CHAR_BACKSPACE},
                                                 {SCAN_DELETE, 0},
                                                 {SCAN_PAGE_UP, 0},
                                                 {SCAN_PAGE_DOWN, 0},
                                                 {SCAN_F9, 0},
                                                 {SCAN_F10, 0},
                                                 {SCAN_ESC, 0}};
    static constexpr EFI_INPUT_KEY kWayOut[] = {{SCAN_ESC, 0}, {0, u'n'}, {0, u'd'}, {SCAN_F9, 0}, {0, u'y'}, kEnter};
    // Counted before the callback runs, so a read from inside it cannot call it a second time. An
    // empty script calls it on the very first read.
    const size_t index = keys_read_++;
    if (index == script_.size()) at_end_();
    if (index >= script_.size()) {
      // The index runs on from the script, so its length decides where the cycle starts: after 4
      // bytes the first key is 'y', then Enter, then Escape.
      key = kWayOut[index % std::size(kWayOut)];
    } else if (const uint8_t byte = script_[index]; byte >= ' ' && byte <= '~') {
      key = {SCAN_NULL, byte};
    } else {
      // Bytes outside printable ASCII pick by remainder of 16: 0x0A gives Delete, 0x80 gives Up
      // and 0xFF gives Escape.
      key = kSpecial[byte % std::size(kSpecial)];
    }
    return {};
  }

  Result<void> QueryMode(size_t /*mode*/, size_t& columns, size_t& rows) {
    columns = kColumns;
    rows = kRows;
    return {};
  }

  Result<void> MoveCursor(size_t column, size_t row) {
    // Positions count from zero, so column 79 and row 24 are the last accepted.
    Require(column < kColumns && row < kRows);
    return {};
  }

  // A copy of the whole table, taken before the constructor's body replaces the two consoles.
  const EFI_SYSTEM_TABLE original_ = SystemTable();
  SIMPLE_TEXT_OUTPUT_MODE mode_{};
  Bytes script_;
  std::function<void()> at_end_;
  size_t keys_read_ = 0;
};

}  // namespace lumvo::tests
