"""Manual IPv6 settings in QEMU, seen from Linux in a namespace of the test's own: an address that Linux holds is
refused after detection, a free one answers Linux's echo, large ones too, and Linux holds us as reachable; a gateway
gives the default route. An application's group is reported when it joins and done when it leaves."""

import ipaddress

import pytest

from tests.machine.flash import ROOT, image
from tests.machine.network import BRIDGE, CARD_MAC, peer_network, tools_present, shell_first  # noqa: F401 (a fixture)
from tests.machine.test_network6_commands import LINK_LOCAL, listing_with
from tests.machine.test_network import BOARDS
from tests.machine.test_shell import run, to_prompt

pytestmark = pytest.mark.skipif("Ipv6NetworkLayer" not in (ROOT / "firmware_core/flash.list").read_text(),
                                reason="the flash has no IPv6 layer")


@tools_present("ping")
@pytest.mark.parametrize("board", BOARDS)
def test_manual_addresses_and_gateway_against_linux(start_machine, make_disk, peer_network, board):
    peer_network.enable_ipv6()
    peer_network.run("ip", "address", "add", "2001:db8::5/64", "dev", BRIDGE, "nodad")
    machine = start_machine(board=board, disks=[make_disk(shell_first())], options=peer_network.card_options(),
                            descriptors=[peer_network.tap])
    to_prompt(machine)
    listing_with(machine, LINK_LOCAL)

    refused = run(machine, "ifconfig6 -s eth0 man host 2001:DB8::5/64")
    assert "Failed to configure IPv6 address: 2001:0DB8::0005/64" in refused, refused
    assert "2001:0DB8::0005" not in run(machine, "ifconfig6 -l")

    run(machine, "ifconfig6 -s eth0 man host 2001:db8::6/64 gw 2001:db8::5")
    listed = listing_with(machine, "2001:0DB8::0006/64")
    assert "2001:0DB8::0006/64" in listed and "::/0 >> 2001:0DB8::0005" in listed, listed
    for size in ("56", "20000"):
        pinged = peer_network.run("ping", "-6", "-c", "3", "-i", "0.2", "-w", "20", "-s", size, "2001:db8::6",
                                  check=False)
        assert " 3 received" in pinged.stdout, pinged.stdout + pinged.stderr
    neighbors = peer_network.run("ip", "-6", "neigh", "show", "2001:db8::6", "dev", BRIDGE).stdout
    assert "52:54:00:12:34:56" in neighbors and "REACHABLE" in neighbors, neighbors


HOP_BY_HOP, ICMPV6 = 0, 58
MLD_REPORT, MLD_DONE = 131, 132


def listener_messages(wire, group):
    """(type, group) of each MLD report and done message that the card sent, in order."""
    found = []
    for frame in wire.frames:
        if frame.source != CARD_MAC or frame.ether_type != 0x86DD:
            continue
        # Behind the header the hop-by-hop header with the router alert, and then the message.
        payload = frame.payload
        if len(payload) >= 72 and payload[6] == HOP_BY_HOP and payload[40] == ICMPV6 and payload[48] in (
                MLD_REPORT, MLD_DONE):
            found.append((payload[48], str(ipaddress.IPv6Address(payload[56:72]))))
    return found


@tools_present("tcpdump")
@pytest.mark.parametrize("board", BOARDS)
def test_a_group_that_an_application_joins_and_leaves_is_reported_and_done(start_machine, make_disk, peer_network,
                                                                             board):
    group = "ff02::1:3"
    machine = start_machine(board=board, disks=[make_disk({**shell_first(), "probe.efi": image("TransportProbe")})],
                            options=peer_network.card_options(), descriptors=[peer_network.tap])
    to_prompt(machine)
    listing_with(machine, LINK_LOCAL)
    # Not "icmp6", which tcpdump matches only right behind the IPv6 header.
    with peer_network.capture("ip6") as wire:
        printed = run(machine, f"probe.efi group6 {group}")
    assert "joined" in printed and "left" in printed and "probe: Success" in printed, printed
    messages = [kind for kind, address in listener_messages(wire, group) if address == group]
    assert MLD_REPORT in messages and MLD_DONE in messages, listener_messages(wire, group)
    assert messages.index(MLD_REPORT) < len(messages) - 1 - messages[::-1].index(MLD_DONE), messages
