"""Disk images through HTTP boot: a CD image with GRUB on its El Torito entry and a GPT disk with systemd-boot are
served by nginx, held in a RAM disk while their loader runs, and given back when it returns."""

import re
from pathlib import Path

import pytest

from tests.machine import debian
from tests.machine.disks import DEFAULT_LOADER, MIB, Disk, tool
from tests.machine.flash import image
from tests.machine.linux import COMMAND_LINE, Linux, kernel_files, systemd_boot_files
from tests.machine.network import peer_network, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_http_boot import boot
from tests.machine.test_uboot import PROMPT

# The same script on the boot image and on the CD's own volume, whichever GRUB takes for its prefix; the kernel is
# only on the CD's volume.
GRUB_SCRIPT = f"search --no-floppy --set=root --file /vmlinuz\necho GRUB is here\nlinux /vmlinuz {COMMAND_LINE}\n" \
              "initrd /initrd\nboot\n"
GRUB_CONFIG = "EFI/debian/grub.cfg"
MEMORY = 512 * MIB  # The machine's; what is reserved above it is not RAM.
PAGE = 4096


def cd_image(folder, loader, volume_files):
    """An ISO 9660 image whose El Torito entry is a FAT image holding the loader, with the files on its own volume."""
    tree = folder / "tree"
    tree.mkdir()
    Disk(tree / "efiboot.img", {DEFAULT_LOADER: loader, GRUB_CONFIG: GRUB_SCRIPT}, size_mib=6, gpt=False)
    for name, contents in volume_files.items():
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_bytes(contents.read_bytes() if isinstance(contents, Path) else
                                  contents.encode() if isinstance(contents, str) else contents)
    path = folder / "boot.iso"
    tool("xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-o", path, "-e", "efiboot.img", "-no-emul-boot", tree)
    return path


def gpt_image(folder, files, size_mib):
    return Disk(folder / "boot.img", files, size_mib=size_mib).path


def shell_after_boot(machine):
    """The shell that comes after the option: the bytes of RAM that the memory map says are reserved, and what the
    shell maps."""
    machine.wait_for(PROMPT)
    machine.type("memmap\r")
    machine.wait_for(PROMPT)
    reserved = sum(int(pages, 16) * PAGE for start, pages in
                   re.findall(r"Reserved +([0-9A-F]{16})-[0-9A-F]{16} ([0-9A-F]{16})", machine.before)
                   if int(start, 16) < MEMORY)
    machine.type("map -r\r")
    machine.wait_for(PROMPT)
    return reserved, machine.before


@tools_present("nginx", "dnsmasq", "ss", "xorriso")
@pytest.mark.parametrize("kind", ["iso", "img"])
def test_a_disk_image_whose_loader_returns_is_released_with_its_pages(start_machine, peer_network, tmp_path, kind):
    loader = image("SampleApplication")
    padding = {"padding.bin": bytes(range(256)) * (16 * MIB // 256)}  # Large enough to tell in the memory map.
    if kind == "iso":
        path = cd_image(tmp_path, loader, padding)
    else:
        path = gpt_image(tmp_path, {DEFAULT_LOADER: loader} | padding, size_mib=24)
    size = path.stat().st_size
    machine, access, _ = boot(start_machine, peer_network, {path.name: path.read_bytes()}, path.name, ipv6=False)
    for text in (f"File Size: {size} Bytes", "Downloading...100%", "Hello from Lumvo, image 1"):
        machine.wait_for(text)
    reserved, mapped = shell_after_boot(machine)
    assert reserved < size, reserved
    assert not re.search(r"FS\d+:|BLK\d+:", mapped), mapped
    requests = [line.split(" ", 1)[1].split(" ")[1] for line in access.read_text().splitlines()]
    assert requests == [f"/{path.name}", f"/{path.name}"], requests


@tools_present("nginx", "dnsmasq", "ss", "xorriso")
def test_a_cd_image_boots_grub_from_its_el_torito_entry_and_grub_boots_linux(start_machine, peer_network, tmp_path):
    path = cd_image(tmp_path, debian.GRUB, kernel_files() | {GRUB_CONFIG: GRUB_SCRIPT})
    machine, _, _ = boot(start_machine, peer_network, {path.name: path.read_bytes()}, path.name)
    for text in (f"File Size: {path.stat().st_size} Bytes", "Downloading...100%", "GRUB is here"):
        machine.wait_for(text)
    linux = Linux(machine)
    assert "ACPI0012" in linux.run("cat /sys/bus/acpi/devices/*/hid")  # The disk stays, reserved, for the system.
    linux.power_off()


@tools_present("nginx", "dnsmasq", "ss")
def test_a_gpt_disk_image_boots_systemd_boot_and_linux(start_machine, peer_network, tmp_path):
    path = gpt_image(tmp_path, systemd_boot_files(), size_mib=48)
    machine, _, _ = boot(start_machine, peer_network, {path.name: path.read_bytes()}, path.name)
    for text in (f"File Size: {path.stat().st_size} Bytes", "Downloading...100%"):
        machine.wait_for(text)
    linux = Linux(machine)
    assert "ACPI0012" in linux.run("cat /sys/bus/acpi/devices/*/hid")
    linux.power_off()
