// The terminal and the system console, seen from both ends of the serial line.
#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/simple_text_input.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::tests {
namespace {

using Input = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL;

// TakeKeys compares the whole shift state with this value, so a key with a further modifier gets
// no caret.
constexpr uint32_t kControl = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;

// Works both ends of one serial line: bytes sent by machine_ come back as keys through input_, and
// text printed to output_ comes back as bytes through Sent. The tests change what lies between, by
// connecting, disconnecting or switching the type of the terminal.
class Console : public testing::Test {
 protected:
  // Every waiting key: a character as itself, a scan code as <n>, each behind a caret if Ctrl is held.
  std::string TakeKeys() {
    std::string keys;
    // Ends at the first error, which an empty queue gives, so a call leaves no key for the next.
    for (EFI_KEY_DATA key; !EFI_ERROR(input_->ReadKeyStrokeEx(input_, &key));) {
      if (key.KeyState.KeyShiftState == kControl) keys += '^';
      keys += key.Key.ScanCode != 0 ? "<" + std::to_string(key.Key.ScanCode) + ">" : Utf8({&key.Key.UnicodeChar, 1});
    }
    return keys;
  }

  // Takes the bytes away as well, so a call returns just what was sent since the one before.
  std::string Sent() { return std::exchange(machine_.Serial().output, {}); }
  void Print(const std::u16string& text) { EXPECT_OK(output_->OutputString(output_, text.c_str())); }
  std::pair<int, int> Cursor() const { return {output_->Mode->CursorColumn, output_->Mode->CursorRow}; }

  DevicePath TerminalPath(const EFI_GUID& type) {
    const DevicePathView line = Must(DevicePathOfHandle(machine_.Serial().handle));
    return Must(DevicePathBuilder().Append(line).AppendNode(MESSAGING_VENDOR_DEVICE_PATH{.Guid = type}).Finish());
  }

  void ConnectAs(const EFI_GUID& type) {
    const DevicePath path = TerminalPath(type);
    EXPECT_OK(BootServices().ConnectController(machine_.Serial().handle, nullptr, path.View().Last().Raw(), false));
    // LocateDevicePath settles for the nearest match; an empty remainder proves that a terminal of
    // exactly this type is there.
    EXPECT_TRUE(Must(LocateDevicePath(Input::kGuid, path)).remaining.empty());
  }

  void Reconnect() {
    EXPECT_OK(BootServices().DisconnectController(machine_.Serial().handle, nullptr, nullptr));
    // Printing with no terminal attached must succeed, and the text must not turn up after the
    // reconnection.
    Print(u"lost");
    EXPECT_OK(BootServices().ConnectController(machine_.Serial().handle, nullptr, nullptr, true));
  }

  // Comes first, since the members below are taken from the system table that the machine sets up.
  Machine machine_;
  Input* input_ = Must(ProtocolOn<Input>(SystemTable().ConsoleInHandle));
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output_ = SystemTable().ConOut;
};

TEST_F(Console, DecodesWhatTerminalsSend) {
  // Bytes sent, then keys in the notation of TakeKeys. A \r\n counts as one return and a lone \n
  // as one too. An escape that begins no known sequence comes out as <23>, followed by the
  // characters after it. In the last case unknown sequences and broken UTF-8 vanish, but the x
  // after a broken start and the \r that cuts a sequence short are kept.
  const std::pair<const char*, const char*> cases[] = {
      {"aZé€\t\x7F\b", "aZé€\t\b\b"},
      {"a\r\nb\nc\r\r", "a\rb\rc\r\r"},
      {"\x03\x11\x13", "^c^q^s"},
      {"\e[A\eOB\e[1;5C\e[D", "<1><2>^<3><4>"},
      {"\e[H\eOH\e[1~\e[F\e[4~\e[2~\e[3~\e[5~\e[6~", "<5><5><5><6><6><7><8><9><10>"},
      {"\eOP\e[[B\e[13~\e[[E\e[15~\e[17~\e[21~\e[24~", "<11><12><13><15><15><16><20><22>"},
      {"\e", "<23>"},
      {"\e\e[A\ehelp\eOK", "<23><1><23>help<23>OK"},
      {"\e[999999~\e[?1;2c\xC3x\xF0\x9F\x98\x80\xC0\x83\e[1\r", "x\r"},
  };
  for (const auto& [bytes, keys] : cases) {
    machine_.Send(bytes);
    EXPECT_EQ(TakeKeys(), keys);
  }
}

TEST_F(Console, ALongPasteLosesNoKey) {
  std::string paste;
  // Makes 8890 keys, 6890 digits and 2000 returns, which all have to be held while nobody reads
  // for a second.
  for (int line = 0; line < 2000; ++line) paste += std::to_string(line) + "\r";
  machine_.Send(paste);
  machine_.RunFor(Seconds(1));
  EXPECT_EQ(TakeKeys(), paste);
}

TEST_F(Console, NotificationsAndTypedKeysSurviveAReconnection) {
  // Static because the callback is a plain function pointer and cannot capture; it is set to 0
  // apart, as a static keeps its value when the test repeats.
  static int breaks;
  breaks = 0;
  const EFI_KEY_DATA control_c{{SCAN_NULL, u'c'}, {.KeyShiftState = kControl}};
  const auto count = [](EFI_KEY_DATA*) { return ++breaks, EFI_SUCCESS; };
  void* registration = nullptr;
  ASSERT_OK(input_->RegisterKeyNotify(input_, &control_c, count, &registration));

  machine_.Type("ac");
  Reconnect();
  machine_.Type("\x03");
  EXPECT_EQ(breaks, 1);
  // The simple protocol has no shift state, so Ctrl-C arrives as the character 3, although it was
  // registered as c with Ctrl.
  for (const CHAR16 expected : {u'a', u'c', u'\x03'}) {
    EFI_INPUT_KEY key{};
    EXPECT_OK(SystemTable().ConIn->ReadKeyStroke(SystemTable().ConIn, &key));
    EXPECT_EQ(int{key.UnicodeChar}, int{expected});
  }

  EXPECT_OK(input_->UnregisterKeyNotify(input_, registration));
  machine_.Type("\x03");
  EXPECT_EQ(breaks, 1);
  Print(u"back");
  EXPECT_EQ(machine_.Display().Transcript(), "back");
}

// The terminal polls the line from its start, before the console takes it in, and a key it reads then is still heard.
TEST_F(Console, AKeyTypedBeforeTheTerminalJoinsIsHeardOnce) {
  static int heard;
  heard = 0;
  const EFI_KEY_DATA f5{{SCAN_F5, CHAR_NULL}, {}};
  const auto count = [](EFI_KEY_DATA*) { return ++heard, EFI_SUCCESS; };
  void* registration = nullptr;
  ASSERT_OK(input_->RegisterKeyNotify(input_, &f5, count, &registration));
  const EFI_HANDLE terminal = Must(LocateDevicePath(Input::kGuid, TerminalPath(EFI_VT_UTF8_GUID))).handle;
  // Takes the console off the terminal but leaves the terminal on the line, where it goes on
  // collecting keys.
  ASSERT_OK(BootServices().DisconnectController(terminal, nullptr, nullptr));

  machine_.Type("\e[15~a");
  EXPECT_EQ(heard, 0);
  ASSERT_OK(BootServices().ConnectController(terminal, nullptr, nullptr, false));
  machine_.Type("\e[15~");
  // One for the key that waited and one for the key just typed; 3 would mean that the first was
  // heard twice.
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(TakeKeys(), "<15>a<15>");
  EXPECT_OK(input_->UnregisterKeyNotify(input_, registration));
}

TEST_F(Console, SendsEachSequenceOnlyWhenItMatters) {
  EXPECT_OK(output_->ClearScreen(output_));
  EXPECT_OK(output_->EnableCursor(output_, false));
  EXPECT_EQ(Sent(), "\e[2J\e[H\e[?25l");
  // Nothing is printed at column 9, so that move is never sent. Column 4 sends position and colors
  // once, counted from 1 as 3;5, and at column 5 the cursor already stands there, so the second x
  // goes out bare.
  for (const size_t column : {9, 4, 5}) {
    EXPECT_OK(output_->SetAttribute(output_, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)));
    EXPECT_OK(output_->SetCursorPosition(output_, column, 2));
    if (column != 9) Print(u"x");
  }
  EXPECT_STATUS(output_->OutputString(output_, u"\e\x9B─"), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(Sent(), "\e[3;5H\e[0;93;44mxx?─");
  EXPECT_STATUS(output_->SetCursorPosition(output_, 80, 0), EFI_UNSUPPORTED);
  // The string took two columns, from 6 to 8, and the refused move changed nothing.
  EXPECT_EQ(Cursor(), std::pair(8, 2));
}

TEST(ConsoleOnAnyTerminal, TheCursorStaysTrueThroughWrappingAndScrolling) {
  for (const auto& [columns, rows] : {std::pair<size_t, size_t>{80, 25}, {80, 24}, {120, 40}}) {
    const Machine machine({.columns = columns, .rows = rows});
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output = SystemTable().ConOut;
    EXPECT_OK(output->ClearScreen(output));
    // The 30 line feeds scroll to the bottom row, 24; then 80 of the 82 dashes fill a row and 2
    // remain, whatever the size of the terminal.
    EXPECT_OK(output->OutputString(output, (std::u16string(30, u'\n') + std::u16string(82, u'-')).c_str()));
    EXPECT_TRUE(output->Mode->CursorRow == 24 && output->Mode->CursorColumn == 2);
    // The a lands in the last column and the b wraps onto the row of two dashes. Rows are found
    // from the screen's own cursor, since its height can differ from the 25 of the mode.
    EXPECT_OK(output->SetCursorPosition(output, 79, 23));
    EXPECT_OK(output->OutputString(output, u"ab"));
    const Screen& screen = machine.Display();
    EXPECT_EQ(screen.Row(screen.CursorRow() - 1), std::string(79, '-') + "a");
    EXPECT_EQ(screen.Row(screen.CursorRow()), "b-");
  }
}

TEST_F(Console, TheTypeChangesWhileItRunsAndComesFromTheVariableLater) {
  ConnectAs(EFI_PC_ANSI_GUID);
  Print(u"┌");
  ConnectAs(kScoTerminalGuid);
  Print(u"┌");
  const DevicePath path = TerminalPath(EFI_VT_100_PLUS_GUID);
  // Only the variable changes here; the running terminal keeps its type until Reconnect builds it
  // anew, and its input then follows the new type too.
  EXPECT_OK(WriteVariable(u"ConOut", EFI_GLOBAL_VARIABLE, kPersistentVariable, path.View().AsBytes()));
  Reconnect();
  Print(u"┌");
  EXPECT_EQ(Sent(), "\xDA┌/");
  machine_.Send("\e2");
  EXPECT_EQ(TakeKeys(), "<12>");
}

TEST_F(Console, ALargerModeSurvivesAReconnection) {
  size_t columns = 0, rows = 0;
  EXPECT_OK(output_->SetMode(output_, 2));
  Reconnect();
  EXPECT_OK(output_->QueryMode(output_, output_->Mode->Mode, &columns, &rows));
  EXPECT_TRUE(columns == 100 && rows == 31);
  EXPECT_OK(output_->SetCursorPosition(output_, 99, 30));
  // MaxMode is the number of modes, so the highest valid one is one less.
  EXPECT_STATUS(output_->SetMode(output_, output_->Mode->MaxMode), EFI_UNSUPPORTED);
}

TEST_F(Console, AnImageSpeaksThePlatformsLanguageAndKeepsToItsPrintLimit) {
  // Nothing is German, so "de" gets the English text, while "fr-CA" is served by the French one.
  const std::pair<AsciiText, const char*> cases[] = {{"de", "image 1\nOnly \"English\"\n"},
                                                     {"fr-CA", "image n° 1\nOnly"}};
  for (const auto& [language, greeting] : cases) {
    EXPECT_OK(WriteVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, kPersistentVariable, BytesOf(language)));
    machine_.Launch("SampleApplication");
    EXPECT_EQ(machine_.Finish(), EFI_SUCCESS);
    EXPECT_TRUE(machine_.Expect(greeting));
  }
  EXPECT_FALSE(machine_.Display().Transcript().contains("cut"));
}

}  // namespace
}  // namespace lumvo::tests
