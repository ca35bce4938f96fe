"""Our shell as the default loader of another vendor's firmware, whose HII database is simpler than ours: U-Boot's
UEFI on the PC board, from an IDE disk."""

from pathlib import Path

import pytest

from tests.machine.disks import DEFAULT_LOADER
from tests.machine.flash import image

UBOOT_ROM = Path("/usr/lib/u-boot/qemu-x86_64/u-boot.rom")

pytestmark = pytest.mark.skipif(not UBOOT_ROM.exists(), reason="U-Boot's ROM is missing (Debian's u-boot-qemu)")

PROMPT = "Shell> "


def run(machine, line):
    machine.type(line + "\r")
    machine.wait_for(line + "\n")
    machine.wait_for(PROMPT)
    return machine.before


def test_the_driver_and_debug_commands_register(start_machine, make_disk):
    disk = make_disk({DEFAULT_LOADER: image("Shell")})
    machine = start_machine(board="pc", bios=UBOOT_ROM, options=["-drive", f"if=ide,format=raw,file={disk.path}"])
    machine.wait_for(PROMPT)

    assert "Handle dump" in run(machine, "dh")
    assert "DRIVER NAME" in run(machine, "drivers")
    assert "PciRootBridgeIo not found" in run(machine, "pci")
    assert "Total Memory:" in run(machine, "memmap")
    assert "full screen text editor" in run(machine, "help edit")
