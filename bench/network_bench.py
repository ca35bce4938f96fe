"""What the network costs a boot that does not use it: QEMU's start to a loader with the IPv4 layer and the core's
network drivers in the flash against the same flash without the layer, with no card; and a card whose link is down,
or whose wire is silent while the card's stored policy asks for DHCP, against no card. The boots with a card must not
write the flash once its settings are stored."""

import json
import shutil
import socket
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

from bench.boot_bench import boot_command, start_disk
from bench.report import report
from tests.machine.disks import Disk
from tests.machine.flash import CODE_FLASH, EMPTY_VARIABLES, pack_flash
from tests.machine.qemu import USER_NETWORK_CARD, Machine, flash_options
from tests.machine.test_shell import run, to_prompt

ROUNDS = 9

# A hub with this one port: what the card sends goes nowhere, and nothing comes back.
SILENT_CARD = ["-netdev", "hubport,id=net,hubid=7", "-device", "virtio-net-pci,netdev=net,romfile=,mac=52:54:00:12:34:56"]


def loader_time(command, link_down=False):
    """The milliseconds from QEMU's start to the loader's mark; QEMU waits for the monitor's word to begin."""
    with tempfile.TemporaryDirectory() as folder:
        monitor = Path(folder) / "monitor.sock"
        start = time.perf_counter()
        with subprocess.Popen(["timeout", "60", *command, "-S", "-qmp", f"unix:{monitor},server=on,wait=off"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE) as qemu:
            with socket.socket(socket.AF_UNIX) as connection:
                while True:
                    try:
                        connection.connect(str(monitor))
                        break
                    except OSError:
                        time.sleep(0.001)
                replies = connection.makefile("rb")
                replies.readline()
                requests = [{"execute": "qmp_capabilities"}]
                if link_down:
                    requests.append({"execute": "set_link", "arguments": {"name": "net", "up": False}})
                for request in [*requests, {"execute": "cont"}]:
                    connection.sendall(json.dumps(request).encode() + b"\n")
                    while "return" not in json.loads(replies.readline()):
                        continue
                for line in qemu.stdout:
                    if line.startswith(b"@loader"):
                        return (time.perf_counter() - start) * 1000
    raise AssertionError("the machine did not reach its loader")


def dhcp_stored(folder):
    """A variable store in which the card's settings ask for DHCP."""
    machine = Machine(folder, disks=[Disk(folder / "shell.img", {})], options=USER_NETWORK_CARD)
    try:
        to_prompt(machine)
        run(machine, "ifconfig -s eth0 dhcp")
        machine.type("reset -s\r")
        assert machine.wait_for_exit() == 0
    finally:
        machine.power_cut()
    return machine.variables


def main(folder):
    disk = start_disk(folder)
    plain = Path(shutil.copy(EMPTY_VARIABLES, folder / "plain.bin"))
    stored = dhcp_stored(folder)
    without_layer = pack_flash(folder, "omit Ipv4NetworkLayer")
    firmware = {
        "no card": boot_command(flash_options(CODE_FLASH, plain), disk),
        "no card, no IPv4 layer": boot_command(flash_options(without_layer, plain), disk),
        "link down": boot_command(flash_options(CODE_FLASH, stored), disk) + USER_NETWORK_CARD,
        "silent wire": boot_command(flash_options(CODE_FLASH, stored), disk) + SILENT_CARD,
    }
    for command in firmware.values():
        loader_time(command)  # The first boot of each store may write it; the others must not.
    written = stored.stat().st_mtime_ns
    runs = {name: [] for name in firmware}
    for _ in range(ROUNDS):
        for name, command in firmware.items():
            runs[name].append(loader_time(command, link_down=name == "link down"))
    median = {name: statistics.median(times) for name, times in runs.items()}

    report(f"no card, with the IPv4 layer ({median['no card']:.0f} ms) over without it "
           f"({median['no card, no IPv4 layer']:.0f} ms)", median["no card"] / median["no card, no IPv4 layer"],
           at_most=1.03)
    for name in ("link down", "silent wire"):
        report(f"{name}, DHCP stored ({median[name]:.0f} ms) over no card", median[name] / median["no card"],
               at_most=1.1)
    report("times that the boots with a card wrote the flash", stored.stat().st_mtime_ns != written, at_most=0, unit=" ")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as name:
        main(Path(name))
