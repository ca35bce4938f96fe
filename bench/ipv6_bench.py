"""What IPv6 costs and how fast it serves. Boots to a loader with no card, the flash with the IPv6 layer against the
same flash without it, and with a card on QEMU's user network against no card, since duplicate address detection runs
behind the boot. Then, against dnsmasq's advertisements in a namespace of the bench's own: the time from
`ifconfig6 -s eth0 auto` until the namespace's echo reaches the autoconfigured address, against the Debian guest's own
autoconfiguration on the same card with one detection probe; and echo to a manual address, the firmware's median
against Linux's, with none lost. Last, the pool that 1,000 configured IPv6 children take against 100, and what
100,000 solicitations from distinct senders leave in it beyond the first 2,000, which fill the neighbor cache."""

import re
import shutil
import statistics
import tempfile
import time
from pathlib import Path

from scapy.all import Ether, ICMPv6ND_NS, ICMPv6NDOptSrcLLAddr, IPv6, wrpcap

from bench.boot_bench import boot_command, start_disk
from bench.children_bench import pages
from bench.network_bench import loader_time
from bench.report import report
from tests.machine.disks import Disk
from tests.machine.flash import CODE_FLASH, EMPTY_VARIABLES, image, pack_flash
from tests.machine.linux import Linux, systemd_boot_files
from tests.machine.network import BRIDGE, CARD_MAC, TAP, PeerNetwork, shell_first
from tests.machine.qemu import USER_NETWORK_CARD, Machine, flash_options
from tests.machine.test_hostile_peers import BURST_QUEUE, CHUNK, pool_bytes, send_waiting
from tests.machine.test_ipv6_hostile import LINK_LOCAL_ADDRESS, assert_link_local_answered
from tests.machine.test_network6_commands import LINK_LOCAL, listing_with
from tests.machine.test_shell import run, to_prompt

ROUNDS = 9
REQUESTS = 200
TICK_MS = 10  # The firmware's timer period.
PEER, OURS = "2001:db8::1", "2001:db8::5"
AUTOCONFIGURED = "2001:db8::5054:ff:fe12:3456"  # The advertised prefix and the card's MAC.


def boots(folder):
    disk = start_disk(folder)
    plain = Path(shutil.copy(EMPTY_VARIABLES, folder / "plain.bin"))
    without_layer = pack_flash(folder, "omit Ipv6NetworkLayer")
    firmware = {
        "no card": boot_command(flash_options(CODE_FLASH, plain), disk),
        "no card, no IPv6 layer": boot_command(flash_options(without_layer, plain), disk),
        "a card": boot_command(flash_options(CODE_FLASH, plain), disk) + USER_NETWORK_CARD,
        "a card, no IPv6 layer": boot_command(flash_options(without_layer, plain), disk) + USER_NETWORK_CARD,
    }
    for command in firmware.values():
        loader_time(command)
    runs = {name: [loader_time(command) for _ in range(ROUNDS)] for name, command in firmware.items()}
    median = {name: statistics.median(times) for name, times in runs.items()}
    report(f"no card, with the IPv6 layer ({median['no card']:.0f} ms) over without it "
           f"({median['no card, no IPv6 layer']:.0f} ms)", median["no card"] / median["no card, no IPv6 layer"],
           at_most=1.03)
    report(f"a card on the user network ({median['a card']:.0f} ms) over no card", median["a card"] / median["no card"],
           at_most=1.1)
    # The card's own drivers and the IPv4 layer are in both; this is what the IPv6 layer adds to a boot with a card.
    report(f"a card, with the IPv6 layer over without it ({median['a card, no IPv6 layer']:.0f} ms)",
           median["a card"] / median["a card, no IPv6 layer"], at_most=1.1)


def children(folder):
    """The pool that 1,000 configured IPv6 children take against 100, and nothing kept after a second round."""
    machine = Machine(folder, memory="1G", disks=[Disk(folder / "probe.img", {"probe.efi": image("TransportProbe")})],
                      options=USER_NETWORK_CARD)
    try:
        to_prompt(machine)
        pages(machine, 10, "children6")  # The layer's first use of its tables.
        before, with_hundred, _ = pages(machine, 100, "children6")
        first = pages(machine, 1000, "children6")
        second = pages(machine, 1000, "children6")
    finally:
        machine.power_cut()
    hundred, thousand = with_hundred - before, first[1] - first[0]
    report(f"pool for 1,000 IPv6 children ({thousand} pages) over 100 ({hundred} pages)", thousand / max(hundred, 1),
           at_most=11)
    report("pages that a second round of 1,000 IPv6 children ends with beyond the first", second[2] - first[2],
           at_most=0, unit=" ")


def namespace(folder):
    peers = PeerNetwork(folder)
    peers.run("sysctl", "-q", "-w", f"net.ipv6.conf.{BRIDGE}.disable_ipv6=0")
    peers.run("sysctl", "-q", "-w", f"net.ipv6.conf.{BRIDGE}.accept_dad=0")
    peers.run("ip", "address", "add", f"{PEER}/64", "dev", BRIDGE, "nodad")
    return peers


def until_answered(peers, address, started, limit=30):
    """The seconds from the start until the namespace's echo to the address is first answered."""
    while time.perf_counter() - started < limit:
        if peers.run("ping", "-6", "-n", "-c", "1", "-W", "0.05", address, check=False).returncode == 0:
            return time.perf_counter() - started
    raise AssertionError(f"{address} never answered")


def echo_times(peers):
    pinged = peers.run("ping", "-6", "-n", "-c", str(REQUESTS), "-i", "0.02", "-W", "2", OURS, check=False).stdout
    times = [float(found) for found in re.findall(r"time=([\d.]+) ms", pinged)]
    return times, REQUESTS - len(times)


def firmware(folder):
    results = {}
    with namespace(folder) as peers:
        peers.dnsmasq("--enable-ra", "--dhcp-range=2001:db8::,ra-only", "--no-ping")
        machine = Machine(folder, disks=[Disk(folder / "shell.img", {})], options=peers.card_options(),
                          descriptors=[peers.tap])
        try:
            to_prompt(machine)
            started = time.perf_counter()
            run(machine, "ifconfig6 -s eth0 auto")
            results["autoconfiguration"] = until_answered(peers, AUTOCONFIGURED, started)
            run(machine, f"ifconfig6 -s eth0 man host {OURS}/64")
            until_answered(peers, OURS, time.perf_counter())
            results["echo"] = echo_times(peers)
        finally:
            machine.power_cut()
    return results


def linux(folder):
    results = {}
    with namespace(folder) as peers:
        peers.dnsmasq("--enable-ra", "--dhcp-range=2001:db8::,ra-only", "--no-ping")
        machine = Machine(folder, disks=[Disk(folder / "linux.img", systemd_boot_files())],
                          options=peers.card_options(), descriptors=[peers.tap])
        try:
            guest = Linux(machine)
            guest.run("sysctl -q -w net.ipv6.conf.eth0.dad_transmits=1 net.ipv6.conf.eth0.addr_gen_mode=0 "
                      "net.ipv6.conf.eth0.accept_ra=2")
            started = time.perf_counter()
            guest.run("ip link set eth0 up")
            results["autoconfiguration"] = until_answered(peers, AUTOCONFIGURED, started)
            guest.run(f"ip address add {OURS}/64 dev eth0")
            until_answered(peers, OURS, time.perf_counter())
            results["echo"] = echo_times(peers)
        finally:
            machine.power_cut()
    return results


SOLICITED_BATCH, SOLICITATIONS, FIRST_FLOOD = 5_000, 100_000, 2_000


def solicitation_burst(first, count):
    """Solicitations for the card's link-local address from count distinct senders from the first on, each with its
    link-layer option, so that each would take an entry of the neighbor cache."""
    frames = []
    for index in range(first, first + count):
        mac = f"02:00:{index >> 24 & 0xFF:02x}:{index >> 16 & 0xFF:02x}:{index >> 8 & 0xFF:02x}:{index & 0xFF:02x}"
        frames.append(Ether(src=mac, dst=CARD_MAC)
                      / IPv6(src=f"2001:db8::{index >> 16:x}:{index & 0xFFFF:x}", dst=LINK_LOCAL_ADDRESS, hlim=255)
                      / ICMPv6ND_NS(tgt=LINK_LOCAL_ADDRESS) / ICMPv6NDOptSrcLLAddr(lladdr=mac))
    return frames


def solicitations(folder):
    """The pool after 100,000 solicitations from distinct senders against after the first 2,000, which already fill
    the neighbor cache: the rest may add no more than a chunk of the pool's small blocks."""
    with PeerNetwork(folder) as peers:
        peers.run("sysctl", "-q", "-w", f"net.ipv6.conf.{BRIDGE}.disable_ipv6=0")
        peers.run("sysctl", "-q", "-w", f"net.ipv6.conf.{BRIDGE}.accept_dad=0")
        peers.run("ip", "link", "set", TAP, "txqueuelen", str(BURST_QUEUE))
        machine = Machine(folder, disks=[Disk(folder / "shell.img", shell_first())], options=peers.card_options(),
                          descriptors=[peers.tap])
        try:
            to_prompt(machine)
            listing_with(machine, LINK_LOCAL)
            burst = folder / "burst.pcap"
            sent = 0
            while sent < SOLICITATIONS:
                count = FIRST_FLOOD if sent == 0 else SOLICITED_BATCH
                wrpcap(str(burst), solicitation_burst(sent + 1, count), linktype=1)
                send_waiting(machine, peers, burst)
                sent += count
                if sent == FIRST_FLOOD:
                    assert_link_local_answered(peers)
                    after_first = pool_bytes(machine)
            assert_link_local_answered(peers)
            after_all = pool_bytes(machine)
        finally:
            machine.power_cut()
    report(f"pool after {SOLICITATIONS:,} solicitations from distinct senders beyond after {FIRST_FLOOD:,}",
           (after_all - after_first) // 1024, at_most=CHUNK // 1024, unit=" KiB")


def main(folder):
    boots(folder)
    ours, theirs = firmware(folder / "firmware"), linux(folder / "Linux")
    report(f"auto to an answering address ({ours['autoconfiguration']:.2f} s) over Linux's "
           f"({theirs['autoconfiguration']:.2f} s)", ours["autoconfiguration"] / theirs["autoconfiguration"],
           at_most=2)
    (our_times, lost), (their_times, lost_by_linux) = ours["echo"], theirs["echo"]
    ours_median, theirs_median = statistics.median(our_times), statistics.median(their_times)
    report(f"IPv6 echo's median at the prompt ({ours_median:.2f} ms) less Linux's ({theirs_median:.2f} ms)",
           ours_median - theirs_median, at_most=TICK_MS, unit="ms")
    report("IPv6 requests that the firmware left unanswered", lost, at_most=0, unit=" ")
    report("IPv6 requests that Linux left unanswered", lost_by_linux, at_most=0, unit=" ")
    children(folder / "children")
    solicitations(folder / "solicitations")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as name:
        for sub in ("firmware", "Linux", "children", "solicitations"):
            (Path(name) / sub).mkdir()
        main(Path(name))
