"""The script behind `make run`, in a folder of its own."""

import os
import re
import signal

import pexpect
import pytest
from pexpect.popen_spawn import PopenSpawn

from tests.machine.flash import CODE_FLASH, EMPTY_VARIABLES, ROOT, image
from tests.machine.network import shell_first
from tests.machine.terminal import PATIENCE

SCRIPT = str(ROOT / "tools/run/run-machine")


@pytest.fixture
def folder(tmp_path):
    (tmp_path / "build/images").mkdir(parents=True)
    for file in CODE_FLASH, EMPTY_VARIABLES:
        (tmp_path / "build" / file.name).symlink_to(file)
    (tmp_path / "build/images/Shell.efi").symlink_to(image("Shell"))
    return tmp_path


def test_on_a_terminal_ctrl_c_goes_to_the_guest_and_the_variables_are_kept(folder):
    with pexpect.spawn(SCRIPT, cwd=folder, timeout=PATIENCE) as run:
        run.expect("To leave, press Ctrl-A and then X")
        run.expect("any other key")
        assert b"HTTP Boot" not in run.before  # The scratch disk boots the shell ahead of the card's options.
        run.send(" ")
        run.expect("Shell>")
        run.send("\x03\rnonsense\r")
        run.expect("is not recognized")
        run.send("\x01x")
        run.expect(pexpect.EOF)
    assert run.exitstatus == 0
    assert "BootOrder".encode("utf-16-le") in (folder / "build/run/variables.bin").read_bytes()


@pytest.mark.filterwarnings("ignore:setDaemon")  # In pexpect.
def test_piped_input_reaches_a_machine_with_the_given_disk(folder, make_disk):
    disk = make_disk(shell_first() | {"hello.nsh": "from-the-disk\n"}).path.rename(folder / "a disk, mine.img")
    run = PopenSpawn([SCRIPT], cwd=folder, env={**os.environ, "DISK": str(disk)}, timeout=PATIENCE)
    try:
        run.send("\nfs0:\\hello.nsh\ndh -p SimpleNetwork\n")
        run.sendeof()
        run.expect("from-the-disk.{0,20} is not recognized")
        # The machine has a network card; the line that names it may wrap anywhere.
        run.expect("".join(re.escape(c) + r"(?:\r?\n)?" for c in "MAC(525400123456,0x1)"))
    finally:
        run.kill(signal.SIGKILL)
        run.wait()
