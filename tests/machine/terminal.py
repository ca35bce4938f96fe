"""The far end of a machine's serial line: text to wait for, a screen to look at, and keys to press."""

import codecs
import re
import socket
import time

import pexpect
import pyte
from pexpect.spawnbase import SpawnBase

# Only a broken machine takes this long, however busy the host is.
PATIENCE = 180

ESCAPE_SEQUENCE = re.compile(r"\x1b(\[[0-?]*[ -/]*[@-~]|[^\[])")
UNFINISHED_SEQUENCE = re.compile(r"\x1b(\[[0-?]*[ -/]*)?\Z")

KEYS = {
    "Enter": "\r", "Esc": "\x1b", "Tab": "\t", "Backspace": "\x7f", "Ctrl-C": "\x03",
    "Up": "\x1b[A", "Down": "\x1b[B", "Right": "\x1b[C", "Left": "\x1b[D", "Home": "\x1b[H", "End": "\x1b[F",
    "Insert": "\x1b[2~", "Delete": "\x1b[3~", "PageUp": "\x1b[5~", "PageDown": "\x1b[6~",
    "F1": "\x1bOP", "F2": "\x1bOQ", "F3": "\x1bOR", "F4": "\x1bOS", "F5": "\x1b[15~", "F6": "\x1b[17~",
    "F7": "\x1b[18~", "F8": "\x1b[19~", "F9": "\x1b[20~", "F10": "\x1b[21~", "F11": "\x1b[23~", "F12": "\x1b[24~",
}


class Terminal(SpawnBase):
    """What pexpect sees of the line has no escape sequences and no carriage returns; the screen gets all of it."""

    def __init__(self, line, columns=80, rows=25):
        super().__init__(timeout=PATIENCE, maxread=65536, encoding="utf-8")
        self.transcript = ""
        self._line = line
        self._line_decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        self._unfinished = ""
        self._undrawn = ""
        self._screen = pyte.Screen(columns, rows)
        self._stream = pyte.Stream(self._screen)

    def read_nonblocking(self, size=65536, timeout=PATIENCE):
        self._line.settimeout(timeout)
        try:
            data = self._line.recv(size)
        except (socket.timeout, BlockingIOError):
            raise pexpect.TIMEOUT("the line is silent") from None
        except ConnectionResetError:
            data = b""
        if not data:
            raise pexpect.EOF("the machine is off")
        text = self._line_decoder.decode(data)
        self._undrawn += text
        text = self._unfinished + text
        cut = UNFINISHED_SEQUENCE.search(text)
        self._unfinished = cut.group() if cut else ""
        plain = ESCAPE_SEQUENCE.sub("", text.removesuffix(self._unfinished)).replace("\r", "")
        self.transcript += plain
        return plain

    def wait_for(self, wanted):
        """Waits for a text or a compiled pattern after the last one found. Gives the match; `before` is what came
        first."""
        pattern = re.compile(re.escape(wanted)) if isinstance(wanted, str) else wanted
        outcome = self.expect([pattern, pexpect.EOF, pexpect.TIMEOUT])
        assert outcome == 0, f"{wanted!r} did not come; the line ends with:\n{self.transcript[-3000:]}"
        return self.match

    @property
    def screen(self):
        """The pyte screen, after all that has been read so far."""
        self._stream.feed(self._undrawn)
        self._undrawn = ""
        return self._screen

    @property
    def screen_text(self):
        return "\n".join(row.rstrip() for row in self.screen.display)

    def wait_for_screen(self, wanted):
        """Waits until the screen shows a text, or a function of the pyte screen is true. Later waits for text start
        from here."""
        deadline = time.monotonic() + PATIENCE
        self._buffer, self._before = self.buffer_type(), self.buffer_type()
        try:
            while not (wanted in self.screen_text if isinstance(wanted, str) else wanted(self.screen)):
                self.read_nonblocking(timeout=max(0, deadline - time.monotonic()))
        except (pexpect.EOF, pexpect.TIMEOUT):
            raise AssertionError(f"{wanted!r} did not appear; the screen is:\n{self.screen_text}") from None

    def settle(self, quiet=0.25):
        """Reads the line until it has been silent for a while, so that what is drawn is drawn whole. A page is drawn
        a row at a time, and a decision taken on half of one sends keys to the wrong place."""
        self._buffer, self._before = self.buffer_type(), self.buffer_type()
        try:
            while True:
                self.read_nonblocking(timeout=quiet)
        except pexpect.TIMEOUT:
            pass
        except pexpect.EOF:
            raise AssertionError(f"the machine went off; the screen is:\n{self.screen_text}") from None

    def type(self, text):
        self._line.settimeout(PATIENCE)
        self._line.sendall(text.encode())

    def press(self, *keys):
        """Keys by their names in KEYS. After a lone "Esc", wait for its effect before the next key."""
        self.type("".join(KEYS[key] for key in keys))
