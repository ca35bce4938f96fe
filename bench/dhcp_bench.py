"""From `ifconfig -s eth0 dhcp` at the shell's prompt to the lease, against busybox's udhcpc in the Debian guest, on
the same card in the same QEMU setup, with dnsmasq in a namespace of the bench's own. The clock is the host's on both
sides: the command's Enter, and the client's request for the offered address as a raw socket on the bridge hears it,
which the server answers at once."""

import statistics
import subprocess
import tempfile
import time
from pathlib import Path

from bench.report import report
from tests.machine.disks import Disk
from tests.machine.linux import Linux, systemd_boot_files
from tests.machine.network import PeerNetwork
from tests.machine.qemu import Machine
from tests.machine.test_shell import run, to_prompt

ROUNDS = 5
SERVER = "192.0.2.1"

# Prints the host's time of each DHCP request that a client sends over the bridge, until it is stopped. A packet
# socket bound to IPv4 alone is not handed what the namespace's own stack sends, so it hears the client's request
# and not the server's acknowledgement, which follows it at once.
LISTENER = """
import socket, sys, time
listener = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0800))
listener.bind((sys.argv[1], 0))
print("listening", flush=True)
while True:
    frame = listener.recv(2048)
    header = (frame[14] & 0x0F) * 4
    udp = 14 + header
    if frame[14 + 9] != 17 or int.from_bytes(frame[udp + 2:udp + 4], "big") != 67:
        continue
    options = frame[udp + 8 + 240:]
    while len(options) >= 2 and options[0] != 255:
        if options[0] == 53 and options[2] == 3:
            print(time.time(), flush=True)
            break
        options = options[2 + options[1]:] if options[0] != 0 else options[1:]
"""


def acknowledged_after(peers, send):
    """Seconds from send() to the client's request on the wire."""
    listener = peers.start("python3", "-c", LISTENER, "peers", stdout=subprocess.PIPE, text=True)
    assert listener.stdout.readline() == "listening\n"
    start = time.time()
    send()
    acknowledged = float(listener.stdout.readline())
    listener.terminate()
    listener.wait(10)
    return acknowledged - start


def firmware_round(folder, peers):
    machine = Machine(folder, disks=[Disk(folder / "shell.img", {})], options=peers.card_options(),
                      descriptors=[peers.tap])
    try:
        to_prompt(machine)
        return acknowledged_after(peers, lambda: machine.type("ifconfig -s eth0 dhcp\r"))
    finally:
        machine.power_cut()


def linux_round(folder, peers):
    machine = Machine(folder, disks=[Disk(folder / "linux.img", systemd_boot_files())], options=peers.card_options(),
                      descriptors=[peers.tap])
    try:
        guest = Linux(machine)
        guest.run("ip link set eth0 up")
        return acknowledged_after(peers, lambda: machine.type("udhcpc -i eth0 -n -q -s /bin/true\n"))
    finally:
        machine.power_cut()


def main(folder):
    times = {"firmware": [], "Linux": []}
    for index in range(ROUNDS):
        for name, round_of in (("firmware", firmware_round), ("Linux", linux_round)):
            with PeerNetwork(folder) as peers:
                peers.add_address(f"{SERVER}/24")
                # Without its check that no host answers at an address before it offers it, which takes seconds.
                peers.dnsmasq("--dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0,1h", "--no-ping")
                place = folder / f"{name}-{index}"
                place.mkdir()
                times[name].append(round_of(place, peers))
    ours, theirs = (statistics.median(times[name]) * 1000 for name in ("firmware", "Linux"))
    report(f"`ifconfig -s eth0 dhcp` to the lease ({ours:.0f} ms) over udhcpc in Linux ({theirs:.0f} ms)",
           ours / theirs, at_most=1.5)


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as name:
        main(Path(name))
