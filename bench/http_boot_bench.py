"""HTTP boot against Linux in the same QEMU setup, with dnsmasq and nginx in a namespace of the bench's own: 64 MiB
through the card's HTTP boot child against busybox's wget of the same file; from the boot manager's choice of the
card's option to the loader's first line, less the four seconds that the first DHCP try collects offers, against
udhcpc and wget of the same loader; and the pool after ten boots that fail with 404 against that after the first.
The clock is the host's, on the lines that each side prints as it passes a mark."""

import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

from bench.report import report
from tests.machine.disks import MIB, Disk
from tests.machine.flash import image
from tests.machine.linux import Linux, systemd_boot_files
from tests.machine.network import PeerNetwork, shell_first
from tests.machine.qemu import Machine
from tests.machine.test_hostile_peers import pool_bytes
from tests.machine.test_http import SERVER, start_nginx
from tests.machine.test_http_boot import offering
from tests.machine.test_shell import PROMPT, run, to_prompt

LARGE_MIB = 64
OFFER_WAIT = 4.0  # Seconds that the first DHCP try collects offers before it chooses.
FAILED_BOOTS = 10
GUEST = "192.0.2.50"
# udhcpc's script: the address it was offered, on the card.
BOUND = r'#!/bin/sh\n[ "$1" = bound ] && ip addr add $ip/$mask dev $interface\nexit 0\n'


def seconds_between(machine, first, second):
    """Host seconds from the first text's arrival to the second's."""
    machine.wait_for(first)
    started = time.perf_counter()
    machine.wait_for(second)
    return time.perf_counter() - started


def firmware_download(folder, peers):
    """Seconds of the download after the size query, and the pool after the first and the last failed boot."""
    disk = Disk(folder / "probe.img", shell_first() | {"loadfile.efi": image("LoadFileProbe")})
    machine = Machine(folder, disks=[disk], options=peers.card_options(), descriptors=[peers.tap])
    try:
        to_prompt(machine)
        machine.type(f"loadfile.efi http://{SERVER}/large.efi\r")
        seconds = seconds_between(machine, "size query: ", f"file {LARGE_MIB * MIB} bytes")
        machine.wait_for("probe: Success")
        machine.wait_for(PROMPT)
        pools = []
        for _ in range(FAILED_BOOTS):
            printed = run(machine, f"loadfile.efi http://{SERVER}/missing.efi")
            assert "Client Error: 404 Not Found" in printed and "probe: Success" not in printed, printed
            pools.append(pool_bytes(machine))
        return seconds, pools
    finally:
        machine.power_cut()


def firmware_boot(folder, peers):
    """The phases from the shell's end, on which boot selection takes the card's option, to the loader's line."""
    disk = Disk(folder / "shell.img", shell_first())
    machine = Machine(folder, disks=[disk], options=peers.card_options(), descriptors=[peers.tap])
    marks = [(">>Start HTTP Boot over IPv4", "to the option's start"), ("Station IP address is", "DHCP"),
             ("File Size: ", "to the file's first byte"), ("Downloading...100%", "download"),
             ("@loader", "to the loader's first line")]
    try:
        to_prompt(machine)
        machine.type("exit\r")
        last = time.perf_counter()
        phases = {}
        for text, phase in marks:
            machine.wait_for(text)
            now = time.perf_counter()
            phases[phase] = now - last
            last = now
        return phases
    finally:
        machine.power_cut()


def linux_times(folder, peers):
    """Seconds of wget's 64 MiB, and of udhcpc and wget of the loader, in the Debian guest."""
    machine = Machine(folder, disks=[Disk(folder / "linux.img", systemd_boot_files())], options=peers.card_options(),
                      descriptors=[peers.tap])
    try:
        guest = Linux(machine)
        guest.run(f"printf '{BOUND}' > /bound; chmod +x /bound; ip link set eth0 up")
        machine.type(f"echo @begin; udhcpc -i eth0 -n -q -s /bound >/dev/null 2>&1; "
                     f"wget -q -O /dev/null http://{SERVER}/loader.efi; echo @end $?\n")
        boot = seconds_between(machine, "@begin\n", "@end 0")
        machine.type(f"echo @begin; wget -q -O /dev/null http://{SERVER}/large.efi; echo @end $?\n")
        download = seconds_between(machine, "@begin\n", "@end 0")
        return download, boot
    finally:
        machine.power_cut()


def main(folder):
    files = {"large.efi": os.urandom(LARGE_MIB * MIB), "loader.efi": image("TimedLoader").read_bytes()}
    results = {}
    for name, measure in (("download", firmware_download), ("boot", firmware_boot), ("linux", linux_times)):
        place = folder / name
        place.mkdir()
        with PeerNetwork(place) as peers:
            peers.add_address(f"{SERVER}/24")
            start_nginx(peers, files)
            # Without its check that no host answers at an address before it offers it, which takes seconds.
            peers.dnsmasq(*offering(f"http://{SERVER}/loader.efi", place / "dnsmasq.log"), "--no-ping")
            machine_place = place / "machine"
            machine_place.mkdir()
            results[name] = measure(machine_place, peers)

    (ours_download, pools), phases, (theirs_download, theirs_boot) = (results[name] for name in
                                                                      ("download", "boot", "linux"))
    report(f"{LARGE_MIB} MiB through HTTP boot ({ours_download:.2f} s) over wget in Linux ({theirs_download:.2f} s)",
           ours_download / theirs_download, at_most=1.5)
    for phase, seconds in phases.items():
        print(f"    {phase}: {seconds * 1000:.0f} ms", flush=True)
    ours_boot = sum(phases.values()) - OFFER_WAIT
    report(f"choice to the loader less the offer wait ({ours_boot * 1000:.0f} ms) over udhcpc and wget "
           f"({theirs_boot * 1000:.0f} ms)", ours_boot / theirs_boot, at_most=1.5)
    report(f"pool after {FAILED_BOOTS} boots failing with 404 ({pools[-1]} bytes) over after one ({pools[0]} bytes)",
           pools[-1] / pools[0], at_most=1.0)


if __name__ == "__main__":
    if os.geteuid() != 0 or shutil.which("nginx") is None or shutil.which("dnsmasq") is None:
        print("  skipped: needs root, nginx and dnsmasq")
        sys.exit(0)
    with tempfile.TemporaryDirectory() as scratch:
        main(Path(scratch))
