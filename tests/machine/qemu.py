"""A QEMU machine on our flash, with its serial terminal and its control channel."""

import json
import re
import shutil
import socket
import subprocess
import time
from pathlib import Path
from typing import NamedTuple

import pexpect

from tests.machine.flash import CODE_FLASH, EMPTY_VARIABLES
from tests.machine.terminal import PATIENCE, Terminal

# One host thread runs all the processors. With a thread each, a processor now and then goes on running code that
# another has just rewritten: under load, Linux then hangs in its text patching, all processors spinning behind the one
# that keeps taking the breakpoint.
QEMU = ["qemu-system-x86_64", "-nodefaults", "-display", "none"]
TCG = "tcg,thread=single"

# A byte written to this port ends QEMU, with twice its value plus one.
EXIT_DEVICE = ["-device", "isa-debug-exit,iobase=0xf4"]

# A virtio network card on QEMU's user network. Without "romfile=" QEMU would give the card a boot ROM of its own.
USER_NETWORK_CARD = ["-netdev", "user,id=net", "-device", "virtio-net-pci,netdev=net,romfile=,mac=52:54:00:12:34:56"]


def flash_options(code, variables):
    return ["-drive", f"if=pflash,format=raw,readonly=on,file={code}", "-drive", f"if=pflash,format=raw,file={variables}"]


def disk_options(disk, slot):
    """A Disk, or the path of any image, as a virtio device in a PCI slot."""
    return ["-drive", f"if=none,id=disk{slot},format=raw,cache=unsafe,file={getattr(disk, 'path', disk)}",
            "-device", f"virtio-blk-pci,drive=disk{slot},addr={slot:x}"]


class Screenshot(NamedTuple):
    width: int
    height: int
    pixels: bytes

    def pixel(self, x, y):
        start = 3 * (y * self.width + x)
        return tuple(self.pixels[start:start + 3])


class Machine(Terminal):
    """It is running once made.

    disks        a list, for the slots from 4 on, or {slot: disk}
    variables    the variable flash of an earlier machine, or else an empty one is made
    rom          join the flash files into a ROM, for a board without flash units
    bios         another firmware's ROM, which runs in place of ours
    fw_cfg       {name: text}
    keys         typed before the first instruction runs, like keys held down
    paused       wait for qmp("cont") before the first instruction
    options      anything else for QEMU; a PCI device with a ROM needs "romfile="
    descriptors  that QEMU inherits, such as a tap's that options name
    accelerator  for QEMU's -accel
    """

    def __init__(self, folder, *, board="q35", memory="512M", processors=1, disks=(), code=CODE_FLASH, variables=None,
                 rom=False, bios=None, fw_cfg=None, keys="", paused=False, options=(), descriptors=(),
                 accelerator=TCG):
        self.folder = Path(folder)
        self.variables = variables or Path(shutil.copy(EMPTY_VARIABLES, self.folder / "variables.bin"))
        command = [*QEMU, "-accel", accelerator, "-machine", board, "-m", memory, "-smp", str(processors), *EXIT_DEVICE]
        if bios:
            command += ["-bios", bios]
        else:
            command += self._rom_options(code) if rom else flash_options(code, self.variables)
        for slot, disk in disks.items() if isinstance(disks, dict) else enumerate(disks, start=4):
            command += disk_options(disk, slot)
        for name, text in (fw_cfg or {}).items():
            command += ["-fw_cfg", f"name={name},string={text}"]

        line, far_line = socket.socketpair()
        control, far_control = socket.socketpair()
        super().__init__(line)
        self.type(keys)
        with far_line, far_control:
            self.process = subprocess.Popen(
                [*command, *map(str, options), "-S",
                 "-chardev", f"socket,id=com1,fd={far_line.fileno()}", "-serial", "chardev:com1",
                 "-chardev", f"socket,id=qmp,fd={far_control.fileno()}", "-mon", "qmp,mode=control"],
                stdin=subprocess.DEVNULL, pass_fds=[far_line.fileno(), far_control.fileno(), *descriptors])
        control.settimeout(PATIENCE)
        with control:
            self._control = control.makefile("rw")
        self.qmp("qmp_capabilities")
        if not paused:
            self.qmp("cont")

    def _rom_options(self, code):
        joined = self.folder / "rom.bin"
        joined.write_bytes(self.variables.read_bytes() + code.read_bytes())
        return ["-bios", joined]

    def _receive(self):
        text = self._control.readline()
        assert text, "QEMU has ended"
        return json.loads(text)

    def qmp(self, command, **arguments):
        print(json.dumps({"execute": command, "arguments": arguments}), file=self._control, flush=True)
        while "return" not in (message := self._receive()):
            assert "error" not in message, message["error"]
        return message["return"]

    def monitor(self, line):
        return self.qmp("human-monitor-command", **{"command-line": line})

    def wait_until_asleep(self):
        """Until QEMU's run state says that the machine has gone to sleep. Its SUSPEND event is no sign: once in some
        hundred sleeps it never came, though QEMU had suspended. The machine may have much to say first, and stalls
        unless the line is read."""
        deadline = time.monotonic() + PATIENCE
        while self.qmp("query-status")["status"] != "suspended":
            assert time.monotonic() < deadline, f"the machine stays awake; the line ends with:\n{self.transcript[-3000:]}"
            self.expect([pexpect.TIMEOUT, pexpect.EOF], timeout=0.05)

    def wait_for_exit(self):
        """Gives QEMU's exit status: 0 after a power-off."""
        ended = self.expect([pexpect.EOF, pexpect.TIMEOUT]) == 0
        assert ended, f"the machine is still on; the line ends with:\n{self.transcript[-3000:]}"
        return self.process.wait(PATIENCE)

    def read_memory(self, address, size):
        self.qmp("pmemsave", val=address, size=size, filename=str(self.folder / "memory.bin"))
        return (self.folder / "memory.bin").read_bytes()

    def press_on_keyboard(self, *codes):
        """Keys of the PS/2 keyboard, held together, by QEMU's names: "ret", "f2", "shift", "a"."""
        self.qmp("send-key", keys=[{"type": "qcode", "data": code} for code in codes])

    def screenshot(self):
        """What the display device shows; it also stays in the machine's folder, as screen.ppm."""
        self.qmp("screendump", filename=str(self.folder / "screen.ppm"))
        data = (self.folder / "screen.ppm").read_bytes()
        header = re.match(rb"P6\s(\d+)\s(\d+)\s255\s", data)
        return Screenshot(int(header[1]), int(header[2]), data[header.end():])

    def power_cut(self):
        self.process.kill()
        self.process.wait()
        self._line.close()
