"""Odd IPv6 datagrams in QEMU that scapy sends from a namespace of the test's own at the firmware, which holds a
manual address at the shell's prompt: each row's frames draw the error that they must, or change what they must, and
the namespace's echo is still answered after them."""

import ipaddress
import time

import pytest
from scapy.all import (ICMPv6EchoRequest, ICMPv6ND_RA, ICMPv6NDOptPrefixInfo, ICMPv6ND_NS, ICMPv6ND_Redirect, ICMPv6NDOptSrcLLAddr, ICMPv6PacketTooBig,
                       IPv6, IPv6ExtHdrDestOpt, IPv6ExtHdrFragment, IPv6ExtHdrHopByHop, IPv6ExtHdrRouting, Ether,
                       HBHOptUnknown, Raw, raw, wrpcap)

from tests.machine.flash import ROOT
from tests.machine.network import BRIDGE, CARD_MAC, peer_network, tools_present, shell_first  # noqa: F401 (a fixture)
from tests.machine.test_network6_commands import LINK_LOCAL, listing_with
from tests.machine.test_shell import run, to_prompt

pytestmark = pytest.mark.skipif("Ipv6NetworkLayer" not in (ROOT / "firmware_core/flash.list").read_text(),
                                reason="the flash has no IPv6 layer")

PEER, STATION = "2001:db8::1", "2001:db8::5"
ICMPV6, FRAGMENT = 58, 44
TIME_EXCEEDED, PARAMETER_PROBLEM, ECHO_REQUEST = 3, 4, 128
ETHERNET = 1  # A capture file's link type.
SENDER = "import sys\nfrom scapy.all import rdpcap, sendp\nsendp(rdpcap(sys.argv[1]), iface='card', verbose=False)\n"


def to_us(bridge_mac, **header):
    return Ether(src=bridge_mac, dst=CARD_MAC) / IPv6(src=PEER, dst=STATION, **header)


def ours(wire):
    """(next header, ICMPv6 type, code, the four bytes behind them) of each IPv6 datagram that the card sent."""
    found = []
    for frame in wire.frames:
        if frame.source == CARD_MAC and frame.ether_type == 0x86DD and len(frame.payload) >= 48:
            found.append((frame.payload[6], frame.payload[40], frame.payload[41],
                          int.from_bytes(frame.payload[44:48], "big")))
    return found


def send(peers, frames):
    burst = peers.folder / "burst.pcap"
    wrpcap(str(burst), frames, linktype=ETHERNET)
    peers.run("/usr/bin/python3", "-c", SENDER, str(burst))


def assert_answered(peers):
    pinged = peers.run("ping", "-6", "-c", "2", "-i", "0.2", "-W", "3", STATION, check=False)
    assert " 0% packet loss" in pinged.stdout, pinged.stdout + pinged.stderr


def expect_error(kind, code, pointer=None):
    def check(sent, _):
        errors = [(got_code, got_pointer) for _, got_kind, got_code, got_pointer in sent if got_kind == kind]
        assert errors and all(got_code == code for got_code, _ in errors), sent
        assert pointer is None or all(got_pointer == pointer for _, got_pointer in errors), sent
    return check


def routing_header(bridge_mac):
    return [to_us(bridge_mac) / IPv6ExtHdrRouting(segleft=1, addresses=["2001:db8::9"]) / ICMPv6EchoRequest()]


def hop_by_hop_behind_destination_options(bridge_mac):
    return [to_us(bridge_mac) / IPv6ExtHdrDestOpt() / IPv6ExtHdrHopByHop() / ICMPv6EchoRequest()]


def option_type_0x80(bridge_mac):
    return [to_us(bridge_mac) / IPv6ExtHdrDestOpt(options=[HBHOptUnknown(otype=0x80, optdata=b"\0\0\0\0")])
            / ICMPv6EchoRequest()]


def lone_first_fragment(bridge_mac):
    return [to_us(bridge_mac) / IPv6ExtHdrFragment(id=77, m=1, nh=ICMPV6) / raw(ICMPv6EchoRequest() / Raw(bytes(64)))]


def packet_too_big(bridge_mac):
    quoted = IPv6(src=STATION, dst=PEER, plen=1400, nh=ICMPV6) / Raw(bytes(64))
    return [to_us(bridge_mac) / ICMPv6PacketTooBig(mtu=1000) / quoted]


def redirect_from_another_router(bridge_mac):
    quoted = IPv6(src=STATION, dst="2001:db8:7::1") / Raw(bytes(8))
    return [Ether(src="52:54:00:aa:bb:cc", dst=CARD_MAC)
            / IPv6(src="fe80::99", dst=STATION, hlim=255)
            / ICMPv6ND_Redirect(tgt="fe80::98", dst="2001:db8:7::1") / Raw(raw(quoted))]


def later_echo_carries_a_fragment_header(sent, _):
    assert any(next_header == FRAGMENT for next_header, *_ in sent), sent


def routes_unchanged(_, listings):
    before, after = listings
    assert before.split("route table")[1] == after.split("route table")[1], listings


# Each row's frames, what the machine runs after them, how long the row waits, and what must be seen.
ROWS = {
    "routing header with segments left": (routing_header, None, 0, expect_error(PARAMETER_PROBLEM, 0, 42)),
    "hop-by-hop behind destination options": (hop_by_hop_behind_destination_options, None, 0,
                                              expect_error(PARAMETER_PROBLEM, 1)),
    "option of type 0x80": (option_type_0x80, None, 0, expect_error(PARAMETER_PROBLEM, 2)),
    "lone first fragment": (lone_first_fragment, None, 62, expect_error(TIME_EXCEEDED, 1)),
    "packet too big of 1000": (packet_too_big, f"ping6 -n 1 {PEER}", 0, later_echo_carries_a_fragment_header),
    "redirect from a router that is not the next hop": (redirect_from_another_router, "ping6 -n 1 2001:db8:7::1", 0,
                                                        routes_unchanged),
}


@tools_present("tcpdump", "ping")
@pytest.mark.parametrize("row", ROWS)
def test_an_odd_datagram_draws_its_answer_and_echo_still_works(start_machine, make_disk, peer_network, row):
    peer_network.run("sysctl", "-q", "-w", f"net.ipv6.conf.{BRIDGE}.disable_ipv6=0")
    peer_network.run("sysctl", "-q", "-w", f"net.ipv6.conf.{BRIDGE}.accept_dad=0")
    peer_network.run("ip", "address", "add", f"{PEER}/64", "dev", BRIDGE, "nodad")
    bridge_mac = peer_network.run("cat", f"/sys/class/net/{BRIDGE}/address").stdout.strip()
    machine = start_machine(disks=[make_disk(shell_first())], options=peer_network.card_options(),
                            descriptors=[peer_network.tap])
    to_prompt(machine)
    listing_with(machine, LINK_LOCAL)
    run(machine, f"ifconfig6 -s eth0 man host {STATION}/64 gw {PEER}")
    listings = [listing_with(machine, "2001:0DB8::0005/64")]
    assert_answered(peer_network)

    frames, command, wait, check = ROWS[row]
    with peer_network.capture("icmp6") as wire:
        send(peer_network, frames(bridge_mac))
        time.sleep(wait)
        if command:
            run(machine, command)
        listings.append(run(machine, "ifconfig6 -l"))
        assert_answered(peer_network)
    check(ours(wire), listings)


@tools_present("tcpdump")
def test_a_detection_probe_from_another_card_fails_a_manual_address(start_machine, make_disk, peer_network):
    machine = start_machine(disks=[make_disk(shell_first())], options=peer_network.card_options(),
                            descriptors=[peer_network.tap])
    to_prompt(machine)
    listing_with(machine, LINK_LOCAL)
    target = "2001:db8::7"
    program = ("from scapy.all import *\n"
               "def probe(frame):\n"
               f"    if ICMPv6ND_NS in frame and frame[ICMPv6ND_NS].tgt == '{target}' and frame.src == '{CARD_MAC}':\n"
               "        sendp(Ether(src='52:54:00:aa:bb:cc', dst=frame.dst) / IPv6(src='::', dst=frame[IPv6].dst,"
               f" hlim=255) / ICMPv6ND_NS(tgt='{target}'), iface='{BRIDGE}', verbose=False)\n"
               f"sniff(iface='{BRIDGE}', filter='icmp6', prn=probe, timeout=60)\n")
    peer_network.start("/usr/bin/python3", "-c", program)
    time.sleep(2)  # scapy's filter is in place.
    refused = run(machine, f"ifconfig6 -s eth0 man host {target}/64")
    assert "Failed to configure IPv6 address: 2001:0DB8::0007/64" in refused, refused
    assert ipaddress.IPv6Address(target).exploded.upper() not in run(machine, "ifconfig6 -l")


@tools_present()
def test_a_router_lifetime_of_0_takes_the_default_route_away(start_machine, make_disk, peer_network):
    bridge_mac = peer_network.run("cat", f"/sys/class/net/{BRIDGE}/address").stdout.strip()
    machine = start_machine(disks=[make_disk(shell_first())], options=peer_network.card_options(),
                            descriptors=[peer_network.tap])
    to_prompt(machine)
    run(machine, "ifconfig6 -s eth0 auto")
    listing_with(machine, LINK_LOCAL)

    def advertise(lifetime):
        send(peer_network, [Ether(src=bridge_mac, dst="33:33:00:00:00:01")
                            / IPv6(src="fe80::1", dst="ff02::1", hlim=255) / ICMPv6ND_RA(routerlifetime=lifetime)
                            / ICMPv6NDOptSrcLLAddr(lladdr=bridge_mac)
                            / ICMPv6NDOptPrefixInfo(prefix="2001:db8::", prefixlen=64)])

    advertise(1800)
    listed = listing_with(machine, "2001:0DB8::5054:00FF:FE12:3456/64")
    assert "::/0 >> FE80::0001" in listed and "2001:0DB8::5054:00FF:FE12:3456/64" in listed, listed
    advertise(0)
    listed = run(machine, "ifconfig6 -l")
    assert "::/0" not in listed and "2001:0DB8::5054:00FF:FE12:3456/64" in listed, listed
