"""From QEMU's start to a loader, against QEMU's default BIOS, alone and with a network card or a TPM; reading a large
file; and what a boot costs besides."""

import contextlib
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

from bench import profile_bench as profile
from bench.report import report
from tests.machine.disks import DEFAULT_LOADER, MIB, Disk
from tests.machine.flash import CODE_FLASH, EMPTY_VARIABLES, image, pack_flash
from tests.machine.probe import Probe
from tests.machine.qemu import EXIT_DEVICE, QEMU, Machine, disk_options, flash_options
from tests.machine.tpm import Tpm

ROUNDS = 15
RAM_MIB = 512

# A card on a hub of its own, with no option ROM: nothing answers it, and the BIOS gets no network boot code.
SILENT_CARD = ["-netdev", "hubport,id=net,hubid=7", "-device", "virtio-net-pci,netdev=net,romfile=,mac=52:54:00:12:34:56"]
TPM_BANKS = "sha256"

# Sends "@loader\n" to COM1 and ends QEMU, as TimedLoader does.
BOOT_SECTOR = b"\xba\xf8\x03" + b"".join(b"\xb0%c\xee" % byte for byte in b"@loader\n") + b"\xb0\x00\xe6\xf4"

# What the operating system may use: the loader's and the boot services' memory, free memory, and ACPI's once it is read.
USABLE_MEMORY_TYPES = {1, 2, 3, 4, 7, 9}


def boot_command(firmware, disk):
    return [*QEMU, "-machine", "q35", "-m", str(RAM_MIB), "-serial", "stdio", *EXIT_DEVICE, *firmware, *disk_options(disk, 4)]


def marks(firmware, disk, quiet=False):
    """The milliseconds from QEMU's start to each line "@name" of one run; quiet, without QEMU's warnings."""
    command = boot_command(firmware, disk)
    start = time.perf_counter()
    with subprocess.Popen(["timeout", "60", *command], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL if quiet else None) as qemu:
        times = {line.partition(b"@")[2].decode().strip(): (time.perf_counter() - start) * 1000 for line in qemu.stdout if b"@" in line}
    assert qemu.returncode == 1, "the machine did not reach its exit"
    return times


def exit_rom(folder):
    """A ROM whose reset vector ends QEMU at once: what QEMU itself costs before any firmware runs."""
    rom = bytearray(b"\xff" * 0x10000)
    rom[0xFFF0:0xFFF5] = b"\xb0\x00\xe6\xf4\xf4"  # mov al, 0; out 0xf4, al; hlt
    path = folder / "exit.rom"
    path.write_bytes(rom)
    return ["-bios", str(path)]


def exit_time(firmware, disk):
    """The milliseconds from QEMU's start to its exit."""
    start = time.perf_counter()
    subprocess.run(["timeout", "60", *boot_command(firmware, disk)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return {"loader": (time.perf_counter() - start) * 1000}


class Devices:
    """What a boot adds to the machine: nothing, the silent card, or a TPM 2.0, which starts anew on its saved state at
    every boot."""

    def __init__(self, folder):
        self.state = folder / "tpm"
        self.made = False
        self.tpm = None

    def options(self, kind):
        if kind == "TPM":
            self.state.mkdir(exist_ok=True)
            self.tpm = Tpm(self.state, "tpm-crb", 2, None if self.made else TPM_BANKS)
            self.made = True
            return self.tpm.options
        return SILENT_CARD if kind == "card" else []

    @contextlib.contextmanager
    def running(self, kind):
        """The options of those devices, which run until the block ends; the TPM's are the same at every boot."""
        try:
            yield self.options(kind)
        finally:
            if self.tpm:
                self.tpm.stop()
                self.tpm = None

    def marks(self, firmware, disk, kind):
        with self.running(kind) as options:
            return marks(firmware + options, disk, quiet=kind == "card")  # It warns that the hub has no way out.


def medians(runs):
    return {name: statistics.median(run[name] for run in runs) for name in runs[0]}


def start_disk(folder):
    """A disk whose boot sector ends the BIOS's boot at once, and whose loader ends ours."""
    disk = Disk(folder / "start.img", {DEFAULT_LOADER: image("TimedLoader")})
    with open(disk.path, "r+b") as file:
        file.write(BOOT_SECTOR)
    return disk


def marked_flash(folder, variables):
    return flash_options(pack_flash(folder, "driver PhaseMarker first"), variables)


def marked_boot(folder, kind=""):
    """The command of a boot that marks its phases, on a store that has booted before with the same devices, and
    what starts those devices around each boot: what the profile runs. The kind is as Devices takes it."""
    variables = Path(shutil.copy(EMPTY_VARIABLES, folder / "profiled.bin"))
    devices = Devices(folder)
    with devices.running(kind) as options:
        command = boot_command(marked_flash(folder, variables) + options, start_disk(folder))
        subprocess.run(["timeout", "60", *command], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL if kind == "card" else None)
    return command, lambda: devices.running(kind)


def print_phases(phases, counts):
    for (name, end), begin in zip(phases.items(), [0, *phases.values()]):
        print(f"      {end - begin:6.1f} ms  {name:38} {profile.summary(counts.get(name, {}))}")


def measure_start(folder, variables):
    disk = start_disk(folder)
    devices = Devices(folder)
    kinds = {"alone": "", "with the card": "card", "with a TPM": "TPM"}
    # Each kind has a store of its own, which has booted before with those devices: one shared would change its boot
    # options whenever the card came or went.
    stores = {kind: Path(shutil.copy(variables, folder / f"booted-before-{kind or 'alone'}.bin")) for kind in kinds.values()}
    firmware = {kind: (flash_options(CODE_FLASH, store), marked_flash(folder, store)) for kind, store in stores.items()}
    for kind in kinds.values():
        devices.marks(firmware[kind][0], disk, kind)
    written = {kind: store.stat().st_mtime_ns for kind, store in stores.items()}
    at_once = exit_rom(folder)
    rounds = []
    for _ in range(ROUNDS):
        rounds.append([exit_time(at_once, disk)] + [devices.marks(each, disk, kind) for kind in kinds.values()
                                                    for each in (*firmware[kind], [])])
    exit_at_once, *booted = map(medians, zip(*rounds))
    for index, (name, kind) in enumerate(kinds.items()):
        plain, phases, bios = booted[3 * index:3 * index + 3]
        marked = firmware[kind][1]
        report(f"to a loader {name} ({plain['loader']:.0f} ms) over the BIOS ({bios['loader']:.0f} ms)",
               plain["loader"] / bios["loader"], at_most=1.0 if not kind else 1.1)
        print(f"      {plain['loader'] / exit_at_once['loader']:.2f} times a ROM that ends QEMU at once "
              f"({exit_at_once['loader']:.0f} ms); by phase, with what costs under TCG (make profile shows where):")
        try:
            counts = {name: counts
                      for name, counts, _ in profile.parse_log_of(boot_command(marked + devices.options(kind), disk), folder)}
        finally:
            if devices.tpm:
                devices.tpm.stop()
                devices.tpm = None
        print_phases(phases, counts)
    # With the card, the network seeds its generators with the monotonic count, whose high half is stored once a boot.
    report("times that those boots wrote the flash without the card",
           sum(store.stat().st_mtime_ns != written[kind] for kind, store in stores.items() if kind != "card"), at_most=0,
           unit=" ")


def measure_reading(folder, variables):
    disk = Disk(folder / "large.img", {DEFAULT_LOADER: image("TimedLoader"), "large": os.urandom(64 * MIB)}, size_mib=80)
    runs = [marks(flash_options(CODE_FLASH, variables), disk) for _ in range(ROUNDS)]
    blocks = statistics.median(run["blocks"] - run["warm"] for run in runs)
    file = statistics.median(run["file"] - run["blocks"] for run in runs)
    report(f"reading 64 MiB as a file ({file:.0f} ms) over Block I/O ({blocks:.0f} ms)", file / blocks, at_most=3)


def processor_seconds(process):
    user, system = Path(f"/proc/{process.pid}/stat").read_text().rpartition(")")[2].split()[11:13]
    return (int(user) + int(system)) / os.sysconf("SC_CLK_TCK")


def measure_rest(folder):
    seconds = 5
    machine = Machine(folder, memory=f"{RAM_MIB}M", disks=[Disk(folder / "probe.img", {DEFAULT_LOADER: image("BootProbe")})])
    try:
        usable = sum(size for kind, _, size in Probe(machine).memory if kind in USABLE_MEMORY_TYPES)
        report("RAM kept from the operating system", RAM_MIB - usable / MIB, at_most=6, unit="MiB")
        before = processor_seconds(machine.process)
        time.sleep(seconds)
        report("waiting for a key, of one host core", (processor_seconds(machine.process) - before) / seconds * 100, at_most=5, unit="%")
    finally:
        machine.power_cut()


def main(folder):
    variables = Path(shutil.copy(EMPTY_VARIABLES, folder / "booted-before.bin"))
    measure_start(folder, variables)
    measure_reading(folder, variables)
    measure_rest(folder)


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as name:
        main(Path(name))
