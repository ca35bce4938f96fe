"""Neighbor discovery of the IPv6 layer in QEMU, seen from Linux in a namespace of the test's own: the card's
link-local address behind duplicate address detection and its MLD report, then Linux resolving and pinging it."""

import ipaddress

import pytest

from tests.machine.network import BRIDGE, CARD_MAC, peer_network, tools_present, shell_first  # noqa: F401 (a fixture)
from tests.machine.test_network import BOARDS
from tests.machine.test_shell import to_prompt

LINK_LOCAL = "fe80::5054:ff:fe12:3456"
ICMPV6, HOP_BY_HOP = 58, 0
NEIGHBOR_SOLICITATION, MLD_REPORT = 135, 131


def icmpv6(frame):
    """(source, destination, type, message) of an ICMPv6 datagram, behind a hop-by-hop header when there is one."""
    header, rest = frame.payload[:40], frame.payload[40:]
    if header[6] == HOP_BY_HOP:
        rest = rest[(rest[1] + 1) * 8:]
    return ipaddress.IPv6Address(header[8:24]), ipaddress.IPv6Address(header[24:40]), rest[0], rest


@tools_present("tcpdump", "ping")
@pytest.mark.parametrize("board", BOARDS)
def test_linux_resolves_and_pings_the_link_local_address_after_its_detection(start_machine, make_disk,
                                                                             peer_network, board):
    peer_network.run("sysctl", "-q", "-w", f"net.ipv6.conf.{BRIDGE}.disable_ipv6=0")
    with peer_network.capture("ip6") as wire:
        machine = start_machine(board=board, disks=[make_disk(shell_first())], options=peer_network.card_options(),
                                descriptors=[peer_network.tap])
        to_prompt(machine)
        # The address answers only once its detection passed, which may be after the prompt: the first reply says
        # so, and from then on none is lost.
        target = f"{LINK_LOCAL}%{BRIDGE}"
        first = peer_network.run("ping", "-6", "-c", "1", "-w", "20", target, check=False)
        # Replies held back for the detection may come together, so that more than the one asked for is counted.
        assert first.returncode == 0, first.stdout + first.stderr
        pinged = peer_network.run("ping", "-6", "-c", "3", "-w", "20", target, check=False)
        neighbors = peer_network.run("ip", "-6", "neigh", "show", "dev", BRIDGE).stdout
    assert " 0% packet loss" in pinged.stdout, pinged.stdout + pinged.stderr
    assert LINK_LOCAL in neighbors and CARD_MAC in neighbors.lower(), neighbors

    ours = [icmpv6(frame) for frame in wire.frames if frame.source == CARD_MAC and frame.ether_type == 0x86DD]
    unspecified = ipaddress.IPv6Address("::")
    own = ipaddress.IPv6Address(LINK_LOCAL)
    probes = [message for source, _, kind, message in ours
              if kind == NEIGHBOR_SOLICITATION and source == unspecified]
    assert probes and all(ipaddress.IPv6Address(message[8:24]) == own for message in probes), wire.lines()
    # The group of the address under test is reported before the probe, from the address itself.
    reports = [(source, destination) for source, destination, kind, _ in ours if kind == MLD_REPORT]
    assert (own, ipaddress.IPv6Address("ff02::1:ff12:3456")) in reports, wire.lines()
