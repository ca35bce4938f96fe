"""Where a boot's time goes under TCG, phase by phase, by counting what costs there rather than by clock alone.

Under TCG a block of guest code costs most the first time it runs, when it is translated; a write to a page that holds
translated code throws the page's translations away, so they are made again; an access that reaches a device model
leaves the translated code. One boot with the phase marker runs with QEMU's log of translated blocks and the trace
points of the devices that firmware talks to, and this module splits the log at the marks on the serial line:

    blocks        translated blocks, and "again" those translated a second time at the same address
    instructions  guest instructions translated
    code pages    4 KiB pages whose code was translated for the first time in the phase
    host pages    pages that the host gave QEMU while the phase ran, the guest's memory at its first touch and
                  QEMU's own, its buffer of translated code among them
    devices       accesses that QEMU's trace points see, by device (port I/O to the clock, the PM timer and the
                  keyboard controller has no trace point and is not counted)

The loader lists where each image lies, so that the blocks are told by image and by function, from the images' maps.
A second boot is sampled: the monitor is asked for the processor's registers as often as it answers, and each answer's
instruction pointer counts for its function. That is the share of the clock each function takes, translation included.

`make bench BENCHMARKS=profile` prints this whole report; the boot benchmark prints each phase's counts beside its
time. docs/profiling.md says how to read them."""

import bisect
import collections
import contextlib
import json
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from tests.machine.flash import BUILD, IMAGE_FOLDERS

TRACE_POINTS = ["pci_cfg_*", "fw_cfg_select", "fw_cfg_read", "pflash_*", "virtio_*", "serial_read", "serial_write",
                "vga_*", "apic_mem_*", "ioapic_mem_*", "pic_ioport_*", "ps2_*", "ahci_*", "memory_notdirty_write_access"]

DEVICES = [("pci_cfg", "PCI configuration"), ("fw_cfg", "fw_cfg"), ("pflash", "flash"), ("virtio", "virtio"),
           ("serial", "serial"), ("vga", "VGA"), ("apic", "local APIC"), ("ioapic", "I/O APIC"), ("pic", "PIC"),
           ("ps2", "keyboard"), ("ahci", "AHCI"), ("memory_notdirty", "code-page writes")]

LAST_PHASE = "after the last mark"
PAGE = 0x1000
MAX_IMAGE = 16 * (1 << 20)
MIB = 1 << 20

# Every image but the loader is there by then; the loader ends the machine too soon after its own mark.
MEMORY_SAVED_AT = "boot options"

# The monitor answers about once a millisecond, so a boot gives a hundred-odd samples; several give a steadier share.
SAMPLED_BOOTS = 8
MEMORY_TRIES = 4


class Images:
    """The code of the images, by address: each one's functions from its map, found where the boot put it."""

    def __init__(self):
        self.by_shape = collections.defaultdict(list)
        self.ranges = []
        for folder in IMAGE_FOLDERS:
            for path in sorted(folder.glob("*.efi")):
                data = path.read_bytes()
                if data[:2] != b"MZ":
                    continue
                header = struct.unpack_from("<I", data, 0x3C)[0]
                self.by_shape[shape(data, header)].append((path.stem, data, header))

    def place(self, base, size, image_shape, found):
        """An image that lies at base, its bytes from there on in found; of several with its shape, the one whose
        code agrees most with those bytes."""
        candidates = self.by_shape.get(image_shape, [])
        if not candidates or any(begin == base for begin, *_ in self.ranges):
            return
        best = max(candidates, key=lambda candidate: likeness(candidate, found))
        self.ranges.append((base, base + size, best[0], self.functions(best)))

    def find(self, memory, base, step=1):
        """Every image whose PE header lies in the bytes at base, at a multiple of step."""
        for match in re.finditer(b"MZ", memory):
            offset = match.start()
            if offset % step or offset + PAGE > len(memory):
                continue
            header = struct.unpack_from("<I", memory, offset + 0x3C)[0]
            if 0 < header < 0x800 and memory[offset + header:offset + header + 4] == b"PE\0\0":
                found = memory[offset:offset + MAX_IMAGE]
                self.place(base + offset, struct.unpack_from("<I", found, header + 0x50)[0], shape(found, header), found)

    @staticmethod
    def functions(candidate):
        name, data, header = candidate
        map_file = BUILD / "firmware" / f"{name}.map"
        if not map_file.exists():
            return []
        sections = struct.unpack_from("<H", data, header + 6)[0]
        optional = struct.unpack_from("<H", data, header + 0x14)[0]
        table = header + 0x18 + optional
        starts = [struct.unpack_from("<I", data, table + 40 * index + 12)[0] for index in range(sections)]
        found = []
        for line in map_file.read_text(errors="replace").splitlines():
            match = re.match(r"\s*([0-9a-f]{4}):([0-9a-f]{8})\s+([0-9a-f]{8})H\s+\.text\$?(\S*)\s+CODE", line, re.I)
            if match and 0 < int(match[1], 16) <= sections:
                found.append((starts[int(match[1], 16) - 1] + int(match[2], 16), match[4] or ".text"))
        return sorted(found)

    def name(self, address):
        """The image and function of an address, with "?" for what no image holds. Where ranges overlap, the one
        that begins last holds it: a file left in free memory, or one inside a volume, spans what lies after it."""
        holders = [held for held in self.ranges if held[0] <= address < held[1]]
        if holders:
            begin, _, image, functions = max(holders, key=lambda held: held[0])
            index = bisect.bisect_right(functions, (address - begin, "\xff")) - 1
            return image, functions[index][1] if index >= 0 else "?"
        if address >= (1 << 32) - PAGE:
            return "ResetCode", "the reset vector's page"
        return "?", "?"


def shape(data, header):
    """What tells the images apart without their names, and which loading leaves alone: the sizes of the code and
    the data, the entry point's offset and the size of the image."""
    code, data_size, zeroed, entry = struct.unpack_from("<IIII", data, header + 0x1C)
    return code, data_size, zeroed, entry, struct.unpack_from("<I", data, header + 0x50)[0]


def likeness(candidate, found):
    """How many bytes of the candidate's first section agree with found, laid out in memory or as in the file."""
    _, data, header = candidate
    table = header + 0x18 + struct.unpack_from("<H", data, header + 0x14)[0]
    size, address, raw_size, raw = struct.unpack_from("<IIII", data, table + 8)
    length = min(size, raw_size, 0x2000)
    wanted = data[raw:raw + length]
    return max(sum(a == b for a, b in zip(wanted, found[start:start + length])) for start in (address, raw))


def demangle(names):
    names = list(names)
    if not names:
        return {}
    output = subprocess.run(["/usr/lib/llvm-19/bin/llvm-cxxfilt"], input="\n".join(names), capture_output=True, text=True).stdout
    return dict(zip(names, output.splitlines()))


def parse_log(log):
    """Each phase's name, counts and the addresses of the blocks translated in it, from QEMU's log of one boot.

    A mark is written when its phase ends, so what the log holds before "@name" is that phase's."""
    phases = []
    counts, blocks = collections.Counter(), []
    translated, pages = set(), set()
    text = None
    expect_block = False
    with open(log, errors="replace") as lines:
        for line in lines:
            if line.startswith("IN:"):
                expect_block = True
                counts["blocks"] += 1
            elif line.startswith("0x"):
                counts["instructions"] += 1
                if expect_block:
                    expect_block = False
                    address = int(line.partition(":")[0], 16)
                    blocks.append(address)
                    counts["again"] += address in translated
                    translated.add(address)
                    counts["code pages"] += address >> 12 not in pages
                    pages.add(address >> 12)
            elif line.startswith("serial_write"):
                value = int(line.split()[-1], 16)
                if value == ord("@"):
                    text = ""
                elif text is not None and value == ord("\n"):
                    phases.append((text.strip(), counts, blocks))
                    counts, blocks, text = collections.Counter(), [], None
                elif text is not None:
                    text += chr(value)
                counts["device:serial"] += 1
            elif line[:1].isalpha():
                event = line.split(maxsplit=1)[0]
                device = next((label for prefix, label in DEVICES if event.startswith(prefix)), None)
                if device:
                    counts[f"device:{device}"] += 1
    phases.append((LAST_PHASE, counts, blocks))
    return phases


def logged_boot(command, folder):
    """The serial output of one boot that QEMU logs, and the phases parsed from the log, each with the pages that
    the host gave QEMU while it ran (its minor faults, read at the marks)."""
    log = Path(folder) / "translation.log"
    events = ",".join(f"trace:{point}" for point in TRACE_POINTS)
    serial, faults = [], []
    with subprocess.Popen([*command, "-d", f"in_asm,{events}", "-D", str(log)],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE) as qemu:
        watchdog = threading.Timer(120, qemu.kill)
        watchdog.start()
        for line in qemu.stdout:
            if line.startswith(b"@"):
                faults.append(minor_faults(qemu.pid))
            serial.append(line.decode(errors="replace"))
        watchdog.cancel()
    try:
        phases = parse_log(log)
    finally:
        log.unlink(missing_ok=True)
    for (_, counts, _), before, after in zip(phases, [0, *faults], faults):
        counts["host pages"] = after - before
    return "".join(serial), phases


def minor_faults(pid):
    try:
        return int(Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()[7])
    except (OSError, IndexError, ValueError):
        return 0


def parse_log_of(command, folder):
    return logged_boot(command, folder)[1]


class Sampler(threading.Thread):
    """Asks QEMU's monitor for the processor's registers until the machine ends, and keeps each RIP. Once asked, it
    has the machine's memory saved to a file, between two samples."""

    def __init__(self, path, memory=None):
        super().__init__(daemon=True)
        self.path, self.samples = path, []
        self.memory, self.save_memory, self.memory_saved = memory, threading.Event(), threading.Event()

    def run(self):
        deadline = time.monotonic() + 30
        while True:
            try:
                connection = socket.socket(socket.AF_UNIX)
                connection.connect(str(self.path))
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.002)
        replies = connection.makefile("rb")

        def call(request):
            connection.sendall(json.dumps(request).encode() + b"\n")
            while "event" in (reply := json.loads(replies.readline() or b'{"return": null}')):
                continue
            return reply.get("return")

        registers = {"execute": "human-monitor-command", "arguments": {"command-line": "info registers"}}
        try:
            replies.readline()
            call({"execute": "qmp_capabilities"})
            call({"execute": "cont"})  # QEMU waits with -S, so that the samples begin at the first instruction.
            while True:
                if self.save_memory.is_set() and not self.memory_saved.is_set():
                    path, size = self.memory
                    call({"execute": "stop"})
                    call({"execute": "pmemsave", "arguments": {"val": 0, "size": size, "filename": str(path)}})
                    call({"execute": "cont"})
                    self.memory_saved.set()
                match = re.search(r"RIP=([0-9a-f]+)", call(registers) or "")
                if not match:
                    return
                self.samples.append((time.perf_counter(), int(match[1], 16)))
        except (OSError, ValueError):
            return


def profile(command, folder, devices=contextlib.nullcontext):
    """Runs the marked boot logged, then sampled; gives the phases, the images and the samples. The images are
    found in the memory of the first sampled boot, and in the code flash. Each boot runs within devices()."""
    folder = Path(folder)

    def sampled(memory=None):
        with devices():
            return sampled_boot(command, folder, memory)

    with devices():
        _, phases = logged_boot(command, folder)
    images = Images()
    memory = folder / "memory.bin"
    samples = [sample for boot in range(SAMPLED_BOOTS) for sample in sampled(memory if boot == 0 else None)]
    # The machine goes on while the monitor is asked to stop it, and a loader that ends it at once can win that race.
    for _ in range(MEMORY_TRIES):
        if memory.exists():
            break
        samples += sampled(memory)
    images.find(memory.read_bytes(), 0, step=PAGE)
    memory.unlink()
    flash = next(argument.partition("file=")[2] for argument in command if "readonly=on" in argument)
    flash = Path(flash).read_bytes()
    images.find(flash, (1 << 32) - len(flash))
    return phases, images, samples


def sampled_boot(command, folder, memory=None):
    """The phase and the instruction pointer of each sample of one boot; with a file, the machine's memory is
    saved there at the mark that boot selection has begun, while the machine stands still."""
    monitor = Path(folder) / "monitor.sock"
    sampler = Sampler(monitor, memory and (memory, int(command[command.index("-m") + 1]) * MIB))
    marks = []
    with subprocess.Popen(["timeout", "120", *command, "-qmp", f"unix:{monitor},server=on,wait=off", "-S"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE) as qemu:
        sampler.start()
        for line in qemu.stdout:
            if line.startswith(b"@"):
                marks.append((time.perf_counter(), line[1:].decode(errors="replace").strip()))
                if memory and marks[-1][1] == MEMORY_SAVED_AT:
                    sampler.save_memory.set()
                    sampler.memory_saved.wait(timeout=30)
    sampler.join(timeout=5)
    monitor.unlink(missing_ok=True)
    moments = [at for at, _ in marks]
    phase = lambda moment: marks[index][1] if (index := bisect.bisect_right(moments, moment)) < len(marks) else LAST_PHASE
    return [(phase(moment), address) for moment, address in sampler.samples]


def report(phases, images, samples, top=8):
    """The whole profile as text: each phase's counts, its costliest functions by blocks and by samples."""
    sampled = collections.defaultdict(collections.Counter)
    for phase, address in samples:
        sampled[phase][images.name(address)] += 1
    by_blocks = {name: collections.Counter(images.name(address) for address in blocks) for name, _, blocks in phases}
    names = demangle({function for counter in [*sampled.values(), *by_blocks.values()] for _, function in counter})
    lines = []
    for name, counts, _ in phases:
        lines.append(f"{name}: {summary(counts)}")
        by_image = collections.Counter()
        for (image, _), count in sampled.get(name, {}).items():
            by_image[image] += count
        if by_image:
            total = sum(by_image.values())
            lines.append("    clock samples by image: " + ", ".join(
                f"{image} {100 * count / total:.0f}%" for image, count in by_image.most_common(top)))
        for title, counter in (("translated blocks", by_blocks[name]), ("clock samples", sampled.get(name, {}))):
            total = sum(counter.values())
            if total:
                lines.append(f"    {title} ({total}):")
                for (image, function), count in counter.most_common(top):
                    lines.append(f"      {count:6} {100 * count / total:5.1f}%  {image}: {names.get(function, function)[:90]}")
    return "\n".join(lines)


def summary(counts):
    devices = ", ".join(f"{key.partition(':')[2]} {value}" for key, value in sorted(counts.items()) if key.startswith("device:"))
    return (f"{counts['blocks']} blocks ({counts['again']} again), {counts['instructions']} instructions, "
            f"{counts['code pages']} code pages, {counts['host pages']} host pages" + (f"; {devices}" if devices else ""))


def main():
    from bench.boot_bench import marked_boot
    # PROFILE=card or PROFILE=TPM adds the boot benchmark's silent network card or its TPM; TOP=n lists n functions.
    with tempfile.TemporaryDirectory() as name:
        command, devices = marked_boot(Path(name), os.environ.get("PROFILE", ""))
        print(report(*profile(command, name, devices), top=int(os.environ.get("TOP", 8))), flush=True)


if __name__ == "__main__":
    sys.exit(main())
