"""Echo as a peer sees it: 200 requests 20 ms apart from Linux in a namespace of the bench's own, answered by the
firmware at the shell's prompt, and by the Debian kernel on the same card in the same QEMU setup. The firmware's
median may exceed Linux's by one tick of its timer at most, and neither may lose a request."""

import re
import statistics
import tempfile
from pathlib import Path

from bench.report import report
from tests.machine.disks import Disk
from tests.machine.linux import Linux, systemd_boot_files
from tests.machine.network import PeerNetwork
from tests.machine.qemu import Machine
from tests.machine.test_shell import run, to_prompt

REQUESTS = 200
TICK_MS = 10  # The firmware's timer period.
PEER, OURS = "192.0.2.1", "192.0.2.5"


def echo_times(peers):
    """The round trips in ms that the peer's ping measured, and how many requests went unanswered."""
    pinged = peers.run("ping", "-n", "-c", str(REQUESTS), "-i", "0.02", "-W", "2", OURS, check=False).stdout
    times = [float(time) for time in re.findall(r"time=([\d.]+) ms", pinged)]
    return times, REQUESTS - len(times)


def firmware(folder, peers):
    machine = Machine(folder, disks=[Disk(folder / "shell.img", {})], options=peers.card_options(),
                      descriptors=[peers.tap])
    try:
        to_prompt(machine)
        run(machine, f"ifconfig -s eth0 static {OURS} 255.255.255.0 {PEER}")
        return echo_times(peers)
    finally:
        machine.power_cut()


def linux(folder, peers):
    machine = Machine(folder, disks=[Disk(folder / "linux.img", systemd_boot_files())], options=peers.card_options(),
                      descriptors=[peers.tap])
    try:
        guest = Linux(machine)
        guest.run(f"ip address add {OURS}/24 dev eth0 && ip link set eth0 up")
        return echo_times(peers)
    finally:
        machine.power_cut()


def main(folder):
    results = {}
    for name, boot in (("firmware", firmware), ("Linux", linux)):
        with PeerNetwork(folder) as peers:
            peers.add_address(f"{PEER}/24")
            results[name] = boot(folder / name, peers)
    (ours, lost), (theirs, lost_by_linux) = results["firmware"], results["Linux"]
    ours_median, theirs_median = statistics.median(ours), statistics.median(theirs)
    report(f"echo's median at the prompt ({ours_median:.2f} ms) less Linux's ({theirs_median:.2f} ms)",
           ours_median - theirs_median, at_most=TICK_MS, unit="ms")
    report("requests that the firmware left unanswered", lost, at_most=0, unit=" ")
    report("requests that Linux left unanswered", lost_by_linux, at_most=0, unit=" ")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as name:
        for sub in ("firmware", "Linux"):
            (Path(name) / sub).mkdir()
        main(Path(name))
