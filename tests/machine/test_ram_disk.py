"""RAM disks made on their page: the shell maps them, they boot, and Linux finds the reserved ones in the NFIT."""

import re
import subprocess
import uuid

from tests.machine.flash import image
from tests.machine.form_screen import choose
from tests.machine.linux import Linux, grub_files
from tests.machine.test_shell import PROMPT, run

VIRTUAL_DISK = uuid.UUID("77AB535A-45FC-624B-5560-F7B281D1F96E")


def table_bytes(linux, name):
    return bytes.fromhex(linux.run(f"od -An -tx1 -v /sys/firmware/acpi/tables/{name}").replace("\n", " ").replace(" ", ""))


def test_a_reserved_disk_made_from_a_file_boots_and_linux_finds_it(start_machine, make_disk, tmp_path):
    inner = make_disk(grub_files(), size_mib=32, gpt=False)
    outer = make_disk({"ramdisk.img": inner.path, "page.efi": image("RamDiskPage")}, size_mib=64)
    machine = start_machine(disks=[outer], memory="512M")
    machine.wait_for("to skip startup.nsh")
    machine.press("Esc")
    machine.wait_for("Shell> ")
    run(machine, "fs0:")

    machine.type("page.efi\r")
    machine.wait_for_screen("Created RAM disk list:")
    choose(machine, "Disk Memory Type:")
    machine.wait_for_screen("│ Reserved")
    machine.press("Down", "Enter")
    machine.wait_for_screen("<Reserved>")
    machine.settle()
    assert "Boot Service Data" not in machine.screen_text
    choose(machine, "Create from file")
    machine.wait_for_screen("File Explorer")
    machine.wait_for_screen("NO VOLUME LABEL")  # The only volume, and so the highlighted one.
    machine.settle()
    machine.press("Enter")
    choose(machine, "ramdisk.img")
    machine.wait_for_screen("RAM Disk 0:")
    machine.settle()
    # The prompt wraps around its checkbox.
    listed = re.search(r"\[0x([0-9A-F]+),.*?0x([0-9A-F]+)\]", machine.screen_text, re.DOTALL)
    assert listed, machine.screen_text
    start, end = int(listed[1], 16), int(listed[2], 16)
    assert end - start + 1 == inner.path.stat().st_size
    machine.press("Esc")
    machine.wait_for(PROMPT)

    mapped = run(machine, "map -r")
    assert "FS1:" in mapped, mapped
    assert "BOOTX64.EFI" in run(machine, r"ls FS1:\EFI\BOOT")
    run(machine, r'bcfg boot add 0 FS1:\EFI\BOOT\BOOTX64.EFI "RAM disk"')
    # With nothing left to boot, boot selection starts setup, whose boot manager lists the new option.
    machine.type("exit\r")
    choose(machine, "Boot Manager")
    choose(machine, "RAM disk")
    machine.wait_for("GRUB is here")
    linux = Linux(machine)

    assert {"NFIT", "SSDT"} <= set(linux.run("ls /sys/firmware/acpi/tables").split())
    assert "ACPI Error" not in linux.run("dmesg")
    nfit = table_bytes(linux, "NFIT")
    assert len(nfit) == 96 and sum(nfit) % 256 == 0
    assert nfit[40:44] == bytes([0, 0, 56, 0])
    assert uuid.UUID(bytes_le=nfit[56:72]) == VIRTUAL_DISK
    assert int.from_bytes(nfit[72:80], "little") == start
    assert int.from_bytes(nfit[80:88], "little") == end - start + 1
    secondary = next(table for name in linux.run("cd /sys/firmware/acpi/tables; ls SSDT*").split()
                     if (table := table_bytes(linux, name))[16:24] == b"RamDisk ")
    linux.power_off()

    for name, table in ("nfit.dat", nfit), ("ssdt.dat", secondary):
        (tmp_path / name).write_bytes(table)
        done = subprocess.run(["iasl", "-d", name], cwd=tmp_path, capture_output=True, text=True)
        assert done.returncode == 0 and not re.search(r"(?i)error|warning", done.stdout + done.stderr), done.stdout
    assert 'Name (_HID, "ACPI0012"' in (tmp_path / "ssdt.dsl").read_text()
    assert "System Physical Address Range" in (tmp_path / "nfit.dsl").read_text()
