"""Boot loaders, Linux, and the options that lead to them."""

import random
import re
import struct

import pytest

from tests.machine.disks import DEFAULT_LOADER, MIB
from tests.machine.flash import CODE_FLASH, EMPTY_VARIABLES, image
from tests.machine.linux import Linux, grub_files, systemd_boot_files
from tests.machine.probe import Probe

FIRST_DISK, SECOND_DISK = "UEFI Misc Device", "UEFI Misc Device 2"

COMPLAINT = re.compile(r"Firmware (Bug|Warn)|ACPI.*(Error|Warning)|WARNING:|can't claim|failed to assign|no space for"
                       r"|\]: assigned$|BAR \d+: assigned \[mem|bridge configuration invalid|no compatible bridge", re.MULTILINE)


def behind_bridges(board, disk):
    """A disk two bridges deep, and a device with a 4 GiB BAR beside it."""
    devices = ["pci-bridge,id=outer,chassis_nr=1,addr=8"]
    if board == "q35":
        devices = ["pcie-root-port,id=root,chassis=1,addr=8", "pcie-pci-bridge,id=outer,bus=root"]
    devices += ["pci-bridge,id=inner,chassis_nr=2,bus=outer,addr=1", "pci-testdev,membar=4G,bus=outer,addr=2",
                "virtio-blk-pci,drive=far,bus=inner,addr=3"]
    return ["-drive", f"if=none,id=far,format=raw,file={disk.path}", *(word for device in devices for word in ("-device", device))]


MTRR_LINE = re.compile(r"base=0x([0-9a-f]+) .*size= *(\d+)([MK])B.*: (write-back|uncachable)")
IOMEM_LINE = re.compile(r"([0-9a-f]+)-([0-9a-f]+) : (System RAM|PCI Bus)")


def check_cache_types(mtrrs, iomem):
    """RAM lies in a write-back register and in no uncachable one; each PCI window above 1 MiB in an uncachable one or
    in none, when RAM's registers say that the default is not write-back."""
    ranges = {"write-back": [], "uncachable": []}
    for base, size, unit, kind in MTRR_LINE.findall(mtrrs):
        ranges[kind].append((int(base, 16), int(base, 16) + int(size) * (MIB if unit == "M" else 1024)))
    covered = lambda kind, first, last: any(base <= first and last < end for base, end in ranges[kind])
    touched = lambda kind, first, last: any(base <= last and first < end for base, end in ranges[kind])
    for first, last, kind in IOMEM_LINE.findall(iomem):
        first, last = int(first, 16), int(last, 16)
        if kind == "System RAM" and first >= MIB:
            assert covered("write-back", first, last) and not touched("uncachable", first, last), (hex(first), mtrrs)
        elif kind == "PCI Bus" and first >= MIB:
            assert covered("uncachable", first, last) or not touched("write-back", first, last), (hex(first), mtrrs)


def smbios_as_linux_reads_it(linux):
    """The anchor and version of the entry point that Linux took, and the first structure of each type (its formatted
    area)."""
    def read(name):
        return bytes.fromhex(linux.run(f"od -A n -t x1 -v /sys/firmware/dmi/tables/{name}"))

    entry, table = read("smbios_entry_point"), read("DMI")
    anchor = entry[:5] if entry.startswith(b"_SM3_") else entry[:4]
    version = tuple(entry[len(anchor) + 2:len(anchor) + 4])
    structures, offset = {}, 0
    while offset < len(table):
        structures.setdefault(table[offset], table[offset:offset + table[offset + 1]])
        offset = table.index(b"\0\0", offset + table[offset + 1]) + 2
    return anchor, version, structures


@pytest.mark.parametrize("board, memory_mib, processors, files, reboots, entry_point", [
    ("q35", 256, 1, grub_files, True, "32"),
    ("q35", 6144, 4, systemd_boot_files, False, "64"),
    ("pc", 256, 4, systemd_boot_files, True, "32"),
    ("pc", 6144, 1, grub_files, False, "64"),
])
def test_linux_finds_the_whole_machine(start_machine, make_disk, board, memory_mib, processors, files, reboots,
                                       entry_point):
    disk = make_disk(files())
    identity = "5ca1ab1e-0000-4000-8000-00000000cafe"
    placement = {"disks": [disk]} if processors == 1 else {}
    options = ["-uuid", identity, "-device", "vmgenid", "-machine", f"smbios-entry-point-type={entry_point}",
               *([] if placement else behind_bridges(board, disk))]
    machine = start_machine(board=board, memory=f"{memory_mib}M", processors=processors, options=options, **placement)
    linux = Linux(machine)

    log = linux.run("dmesg")
    assert [line for line in log.splitlines() if COMPLAINT.search(line)] == []
    assert [line for line in linux.run("dmesg -r | grep '^<[0-4]>' || true").splitlines() if "efi" in line.lower()] == []
    assert 0 <= memory_mib * 1024 - int(re.search(r"Memory: \d+K/(\d+)K", log)[1]) <= 6 * 1024
    assert linux.run("nproc") == str(processors)
    check_cache_types(linux.run("cat /proc/mtrr"), linux.run("grep -v '^ ' /proc/iomem"))
    assert {"APIC", "DSDT", "FACP", "FACS", "SSDT"} <= set(linux.run("ls /sys/firmware/acpi/tables").split())
    assert linux.run("cd /sys/class/dmi/id; cat bios_vendor product_uuid").split() == ["Lumvo", identity]
    # Only the entry point that QEMU's records are written for, so a processor's record has the length of its version.
    anchor, version, structures = smbios_as_linux_reads_it(linux)
    assert (anchor, version[0], len(structures[4])) == ((b"_SM3_", 3, 0x30) if entry_point == "64" else
                                                        (b"_SM_", 2, 0x2A))
    # The firmware's ROM size, in 64 KiB units less one, is both flash units.
    assert structures[0][9] == (CODE_FLASH.stat().st_size + EMPTY_VARIABLES.stat().st_size) // (64 * 1024) - 1
    assert f"SMBIOS {'3.0.0' if entry_point == '64' else '2.8'} present." in log
    assert linux.run("head -c 11 /dev/vda1 | tail -c 8") == "mkfs.fat"
    assert "BootCurrent" in linux.run("efibootmgr")

    if reboots:
        disk.write(DEFAULT_LOADER, image("BootProbe"))
        machine.type("reboot -f\n")
        assert Probe(machine).current == FIRST_DISK
    else:
        linux.power_off()


def test_options_made_in_linux_outlast_changes_of_disks(start_machine, make_disk):
    system = make_disk(systemd_boot_files() | {"own.efi": image("BootProbe")})
    machine = start_machine(disks=[system, make_disk()])
    linux = Linux(machine)
    listing = linux.run("efibootmgr")
    assert re.findall(r"\* (UEFI Misc Device[ \d]*?) *(?:\t|$)", listing, re.MULTILINE) == [FIRST_DISK, SECOND_DISK]
    linux.run("efibootmgr --quiet --create --disk /dev/vda --part 1 --loader /own.efi --label Mine")
    linux.run("efibootmgr --quiet --create-only --bootnum 77 --disk /dev/vda --part 1 --loader /own.efi --label Once")
    linux.run("efibootmgr --quiet --bootnext 77")
    linux.power_off()

    for expected in "Once", "Mine":
        later = start_machine(disks={9: system}, variables=machine.variables)
        probe = Probe(later)
        later.power_cut()
        assert probe.current == expected
        assert "BootNext" not in probe.variables
        assert [name for name in probe.order if "Shell" not in name] == ["Mine", FIRST_DISK]


def test_bad_disks_and_loaders_lead_on_to_the_next(start_machine, make_disk):
    loader = image("BootProbe").read_bytes()
    machine_field = struct.unpack_from("<I", loader, 0x3C)[0] + 4
    foreign = loader[:machine_field] + struct.pack("<H", 0xAA64) + loader[machine_field + 2:]
    blank, damaged = make_disk(), make_disk({DEFAULT_LOADER: loader})
    blank.path.write_bytes(bytes(MIB))
    with open(damaged.path, "r+b") as file:
        file.seek(damaged.offset + 512)
        file.write(random.Random(1).randbytes(MIB))
    loaders = [make_disk({DEFAULT_LOADER: contents}) for contents in (loader[:len(loader) // 2], foreign, loader)]

    probe = Probe(start_machine(disks=[blank, damaged, *loaders]))
    assert probe.current == f"{FIRST_DISK} 5"
    assert len([name for name in probe.order if name.startswith(FIRST_DISK)]) == 5


@pytest.mark.parametrize("variables", [
    {"Boot0050": b"\1\0\0\0\xff\xffx\0\0\0", "BootOrder": struct.pack("<3H", 0x50, 0x51, 0)},
    {"Boot0050": b"\1\0\0\0\4\0x\0\0\0\4\4\1\0", "BootOrder": b"\x50\0\0", "BootNext": b"\x50"},
], ids=["path leaves the option", "short node, odd order"])
def test_malformed_options_are_passed_over(start_machine, make_disk, variables):
    bystander = {"BootFFF0": b"\0\0\0\0\4\0y\0\0\0\x7f\xff\4\0"}
    files = {f"variables/{name}": value for name, value in (variables | bystander).items()}
    first = start_machine(disks=[make_disk(files | {DEFAULT_LOADER: image("BootProbe")})])
    assert variables.items() <= Probe(first).variables.items()
    first.power_cut()

    probe = Probe(start_machine(disks=[make_disk({DEFAULT_LOADER: image("BootProbe")})], variables=first.variables))
    assert probe.current == FIRST_DISK
    assert bystander.items() <= probe.variables.items()


def test_a_store_of_garbage_boots_like_an_empty_one_and_then_rests(start_machine, make_disk, tmp_path):
    store = tmp_path / "garbage.bin"
    store.write_bytes(random.Random(1).randbytes(EMPTY_VARIABLES.stat().st_size))
    disk = make_disk({DEFAULT_LOADER: image("BootProbe")})
    contents = []
    for _ in range(2):
        machine = start_machine(disks=[disk], variables=store, memory="64M")
        assert Probe(machine).current == FIRST_DISK
        machine.power_cut()
        contents.append(store.read_bytes())
    assert contents[0] == contents[1]


@pytest.mark.parametrize("device", ["disable-legacy=on", "logical_block_size=4096,physical_block_size=4096,iommu_platform=on,disable-legacy=on"])
def test_other_forms_of_virtio_disk(start_machine, make_disk, device):
    disk = make_disk({DEFAULT_LOADER: image("BootProbe")}, gpt=False)
    options = ["-drive", f"if=none,id=disk,format=raw,readonly=on,file={disk.path}", "-device", f"virtio-blk-pci,drive=disk,{device}"]
    Probe(start_machine(options=options))


def test_a_disk_with_a_small_queue_reads_large_files(start_machine, make_disk):
    """It offers fewer descriptors than the driver asks for, so a transfer has fewer of its pieces in flight at once."""
    disk = make_disk({DEFAULT_LOADER: image("TimedLoader"), "large": random.randbytes(64 * MIB)}, size_mib=80, gpt=False)
    options = ["-drive", f"if=none,id=disk,format=raw,readonly=on,file={disk.path}", "-device", "virtio-blk-pci,drive=disk,queue-size=4"]
    start_machine(options=options).wait_for("@file")
