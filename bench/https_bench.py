"""What https and a VLAN cost a download: 64 MiB through the core's HTTP from one nginx in a namespace of the bench's
own, over https (TLS 1.3, verified against a test authority) against plain http; and over VLAN 10 against the same
wire untagged, both through the namespace's relay, so that only the tag tells them apart."""

import random
import statistics
import tempfile
import time
from pathlib import Path

from bench.report import report
from tests.machine.disks import Disk
from tests.machine.flash import image
from tests.machine.network import PeerNetwork
from tests.machine.qemu import Machine
from tests.machine.test_http import start_nginx as start_plain_nginx
from tests.machine.test_shell import PROMPT, to_prompt
from tests.machine.test_tls import SERVER, item_options, make_certificates, signature_list, start_nginx
from tests.machine.test_vlan import vlan_10
from tests.machine.test_vlan_boot import add_vlan_10

ROUNDS = 3
SIZE = 64 * 1024 * 1024
OURS = "192.0.2.5"
# Far more than a download of this size may take, but bounded.
PATIENCE = 1200


def download_seconds(machine, url, last=False):
    """The seconds from typing the probe's command to its prompt, having checked that the whole body came."""
    start = time.perf_counter()
    machine.type(f"http.efi {'-last ' if last else ''}{url}\r")
    machine.expect_exact(PROMPT, timeout=PATIENCE)
    seconds = time.perf_counter() - start
    assert f"body {SIZE} bytes" in machine.before, machine.before[-2000:]
    return seconds


def shell_machine(folder, peers, items=None, processor="max"):
    options = [*peers.card_options(), "-cpu", processor, *item_options(folder, items or {})]
    disk = Disk(folder / "shell.img", {"http.efi": image("HttpProbe"), "show.efi": image("ShowFormSet")})
    machine = Machine(folder, disks=[disk], options=options, descriptors=[peers.tap])
    to_prompt(machine)
    return machine


def run_line(machine, line):
    machine.type(line + "\r")
    machine.expect_exact(PROMPT, timeout=PATIENCE)


def https_against_http(folder, data):
    with PeerNetwork(folder) as peers:
        peers.add_address(f"{SERVER}/24")
        authority = make_certificates(folder)
        start_nginx(peers, {"big.bin": data})
        machine = shell_machine(folder, peers, {"etc/zentrik/https/cacerts": signature_list(authority)})
        try:
            run_line(machine, f"ifconfig -s eth0 static {OURS} 255.255.255.0 {SERVER}")
            runs = {"http": [], "https": []}
            for _ in range(ROUNDS):
                for scheme, times in runs.items():
                    times.append(download_seconds(machine, f"{scheme}://{SERVER}/big.bin"))
        finally:
            machine.power_cut()
    return {scheme: statistics.median(times) for scheme, times in runs.items()}


def relayed(folder, data, vlan):
    """The median seconds of the download through the relay, on VLAN 10 or untagged."""
    with PeerNetwork(folder) as peers:
        vlan_10(peers, SERVER, vlan)
        start_plain_nginx(peers, {"big.bin": data})
        machine = shell_machine(folder, peers)
        try:
            if vlan:
                add_vlan_10(machine)
            # The VLAN's interface came after the controller's.
            run_line(machine, f"ifconfig -s {'eth1' if vlan else 'eth0'} static {OURS} 255.255.255.0 {SERVER}")
            return statistics.median(download_seconds(machine, f"http://{SERVER}/big.bin", last=bool(vlan))
                                     for _ in range(ROUNDS))
        finally:
            machine.power_cut()


def main(folder):
    data = random.Random(64).randbytes(SIZE)
    plain = https_against_http(folder / "tls", data)
    print(f"  64 MiB over http {plain['http']:.1f} s ({SIZE / plain['http'] / 1e6:.2f} MB/s), "
          f"over https {plain['https']:.1f} s ({SIZE / plain['https'] / 1e6:.2f} MB/s)", flush=True)
    report("64 MiB over https over http", plain["https"] / plain["http"], at_most=3)

    relay = {vlan: relayed(folder / f"vlan{vlan}", data, vlan) for vlan in (0, 10)}
    print(f"  64 MiB through the relay untagged {relay[0]:.1f} s, on VLAN 10 {relay[10]:.1f} s", flush=True)
    report("64 MiB over VLAN 10 over untagged", relay[10] / relay[0], at_most=1.1)


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as name:
        for phase in ("tls", "vlan0", "vlan10"):
            (Path(name) / phase).mkdir()
        main(Path(name))
