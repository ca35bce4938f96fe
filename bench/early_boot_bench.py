"""From QEMU's start to the DXE core's entry, against a ROM that ends QEMU with its first instructions."""

import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

from bench.report import report
from tests.machine.flash import EMPTY_VARIABLES, pack_flash
from tests.machine.qemu import EXIT_DEVICE, QEMU, flash_options

ROUNDS = 31
EXIT_AT_ONCE = b"\xb0\x00\xe6\xf4"  # mov al, 0; out 0xf4, al


def milliseconds(options):
    start = time.perf_counter()
    status = subprocess.run([*QEMU, "-machine", "q35", "-m", "512M", *EXIT_DEVICE, *options]).returncode
    assert status == 1, "the machine did not reach its exit"
    return (time.perf_counter() - start) * 1000


def main(folder):
    rom = folder / "rom.bin"
    rom.write_bytes(EXIT_AT_ONCE.ljust(16, b"\0").rjust(0x10000, b"\0"))
    # The real DXE core stays in the volume, so that as much is unpacked; the loader takes the first one that it finds.
    code = pack_flash(folder, "omit DxeCore\ndxe-core ExitingDxeCore\ndxe-core DxeCore")
    flash = flash_options(code, shutil.copy(EMPTY_VARIABLES, folder))
    rounds = [(milliseconds(["-bios", rom]), milliseconds(flash)) for _ in range(ROUNDS)]
    empty, ours = map(statistics.median, zip(*rounds))
    report(f"to the DXE core ({ours:.0f} ms) over an exit at once ({empty:.0f} ms)", ours / empty, at_most=2)


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as name:
        main(Path(name))
