"""Odd IPv6 datagrams in QEMU that scapy sends from a namespace of the test's own at the firmware, which holds a
manual address at the shell's prompt: each row's frames draw the error that they must, or change what they must, and
the namespace's echo is still answered after them."""

import ipaddress
import re
import subprocess
import time

import pytest
from scapy.all import (ICMPv6EchoRequest, ICMPv6ND_RA, ICMPv6NDOptPrefixInfo, ICMPv6ND_NS, ICMPv6ND_Redirect, ICMPv6NDOptSrcLLAddr, ICMPv6PacketTooBig,
                       IPv6, IPv6ExtHdrDestOpt, IPv6ExtHdrFragment, IPv6ExtHdrHopByHop, IPv6ExtHdrRouting, Ether,
                       HBHOptUnknown, Raw, RouterAlert, raw, wrpcap)

from tests.machine.flash import ROOT
from tests.machine.network import BRIDGE, CARD_MAC, TAP, peer_network, tools_present, shell_first  # noqa: F401 (a fixture)
from tests.machine.test_hostile_peers import BURST_QUEUE, REPEATS, assert_settled, pool_bytes, send_waiting
from tests.machine.test_network6_commands import LINK_LOCAL, listing_with
from tests.machine.test_shell import run, to_prompt

pytestmark = pytest.mark.skipif("Ipv6NetworkLayer" not in (ROOT / "firmware_core/flash.list").read_text(),
                                reason="the flash has no IPv6 layer")

PEER, STATION = "2001:db8::1", "2001:db8::5"
ICMPV6, FRAGMENT = 58, 44
TIME_EXCEEDED, PARAMETER_PROBLEM, ECHO_REQUEST, ECHO_REPLY = 3, 4, 128, 129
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
    # One request at a time: once a reply is in, ping waits only twice its round trip for the others, and the first
    # request's reply can wait for the card to resolve the peer's address.
    for _ in range(2):
        pinged = peers.run("ping", "-6", "-c", "1", "-W", "3", STATION, check=False)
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
    peer_network.enable_ipv6()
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
               f"sniff(iface='{BRIDGE}', filter='icmp6', prn=probe, timeout=60,"
               " started_callback=lambda: print('listening', flush=True))\n")
    prober = peer_network.start("/usr/bin/python3", "-c", program, stdout=subprocess.PIPE, text=True)
    # Loading scapy may take seconds on a busy host: the card must not begin its detection before the probe is there.
    assert prober.stdout.readline() == "listening\n"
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


# Floods and the faults' rows, at a machine under the automatic policy that the namespace pings on its link-local
# address: after each repeat of a row's burst echo still works, and the pool settles where the first burst left it.
LINK_LOCAL_ADDRESS = "fe80::5054:ff:fe12:3456"
ALL_NODES_MAC = "33:33:00:00:00:01"
# Echo requests that must draw no reply (cut short or behind a lying header), and one that must, joined from pieces
# that overlap.
LYING, OVERLAPPED = 21, 22


def _mac_of(index):
    return f"02:00:00:{index >> 16 & 0xFF:02x}:{index >> 8 & 0xFF:02x}:{index & 0xFF:02x}"


def _from(index, destination=LINK_LOCAL_ADDRESS, mac=CARD_MAC, **header):
    return Ether(src=_mac_of(index), dst=mac) / IPv6(src=f"fe80::1:{index:x}", dst=destination, **header)


def router_flood(_):
    # Many more routers than the list keeps, each with a link-layer option that the neighbor cache must hold.
    return [_from(index, "ff02::1", ALL_NODES_MAC, hlim=255) / ICMPv6ND_RA(routerlifetime=1800)
            / ICMPv6NDOptSrcLLAddr(lladdr=_mac_of(index)) for index in range(1, 1001)]


def prefix_flood(_):
    # Many more autonomous prefixes than the lists and the interface keep, 16 to an advertisement.
    return [_from(1, "ff02::1", ALL_NODES_MAC, hlim=255) / ICMPv6ND_RA(routerlifetime=0)
            / ICMPv6NDOptSrcLLAddr(lladdr=_mac_of(1))
            / b"".join(raw(ICMPv6NDOptPrefixInfo(prefix=f"2001:db8:{burst:x}:{index:x}::", prefixlen=64))
                       for index in range(16)) for burst in range(1, 65)]


def solicitation_flood(_):
    # Solicitations from many more distinct senders than the neighbor cache keeps, each drawing an advertisement.
    return [Ether(src=_mac_of(index), dst=CARD_MAC) / IPv6(src=f"2001:db8::{index >> 16:x}:{index & 0xFFFF:x}",
                                                           dst=LINK_LOCAL_ADDRESS, hlim=255)
            / ICMPv6ND_NS(tgt=LINK_LOCAL_ADDRESS) / ICMPv6NDOptSrcLLAddr(lladdr=_mac_of(index))
            for index in range(1, 2001)]


def unfinished_fragments(_):
    # Pieces of 300 datagrams that never complete, beyond what reassembly may hold.
    return [_from(index % 300) / IPv6ExtHdrFragment(id=index % 300, m=1, offset=index * 3 % 8000, nh=17)
            / Raw(bytes(8)) for index in range(2000)]


def link_local_of(mac):
    """The link-local address that a MAC gives, by its modified EUI-64."""
    octets = [int(part, 16) for part in mac.split(":")]
    eui = bytes([octets[0] ^ 0x02, *octets[1:3], 0xFF, 0xFE, *octets[3:]])
    return str(ipaddress.IPv6Address(bytes([0xFE, 0x80]) + bytes(6) + eui))


def overlapping_and_empty_fragments(bridge_mac):
    # From the namespace itself, which answers the resolution that our reply needs.
    peer = link_local_of(bridge_mac)

    def from_peer():
        return Ether(src=bridge_mac, dst=CARD_MAC) / IPv6(src=peer, dst=LINK_LOCAL_ADDRESS)

    frames = [from_peer() / IPv6ExtHdrFragment(id=1000 + index % 50, m=1, offset=1, nh=17) for index in range(500)]
    # The message with its checksum over the pseudo-header, without the header; its reply fits one frame.
    whole = raw(IPv6(src=peer, dst=LINK_LOCAL_ADDRESS) / ICMPv6EchoRequest(id=OVERLAPPED)
                / Raw(bytes(1100)))[40:]
    pieces = [whole[start:start + 400] for start in range(0, len(whole), 400)]
    # The same datagram in pieces again and again, each twice, and one that starts where the first does and covers
    # more.
    for _ in range(30):
        for at, piece in reversed(list(enumerate(pieces))):
            more = int(at + 1 < len(pieces))
            frames += [from_peer() / IPv6ExtHdrFragment(id=2000, m=more, offset=at * 50, nh=ICMPV6) / Raw(piece)] * 2
        frames.append(from_peer() / IPv6ExtHdrFragment(id=2000, m=1, offset=0, nh=ICMPV6) / Raw(whole[:600]))
    return frames


def lying_headers_and_options(_):
    echo = ICMPv6EchoRequest(id=LYING)
    frames = []
    # Extension headers and options whose lengths run past the datagram, and a chain cut inside a header.
    frames += [_from(1, plen=16) / IPv6ExtHdrHopByHop(len=30) / echo] * 50
    frames += [_from(1) / IPv6ExtHdrDestOpt(options=[HBHOptUnknown(otype=0x01, optlen=200, optdata=b"")])
               / echo] * 50
    frames += [Ether(raw(_from(1) / IPv6ExtHdrRouting(segleft=0, addresses=["2001:db8::9"] * 4) / echo)[:70])] * 50
    # Discovery messages with options of length 0 or past the message, an all-zero link-layer option, and a
    # listener query shorter than its 24 bytes.
    advertisement = _from(2, hlim=255) / ICMPv6ND_RA()
    frames += [advertisement / Raw(bytes([1, 0]) + bytes(6))] * 50
    frames += [advertisement / Raw(bytes([3, 40]) + bytes(30))] * 50
    frames += [_from(3, hlim=255) / ICMPv6ND_NS(tgt=LINK_LOCAL_ADDRESS) / Raw(bytes([1, 1]) + bytes(6))] * 50
    frames += [_from(3, "ff02::1", ALL_NODES_MAC, hlim=1) / IPv6ExtHdrHopByHop(options=[RouterAlert()])
               / Raw(bytes([130, 0, 0, 0, 0, 0]) + bytes(8))] * 50
    # A prefix longer than 128 bits, and solicitations from :: for addresses that are not ours.
    frames += [advertisement / ICMPv6NDOptPrefixInfo(prefix="2001:db8:99::", prefixlen=200)] * 50
    frames += [Ether(src=_mac_of(4), dst="33:33:ff:00:00:99") / IPv6(src="::", dst="ff02::1:ff00:99", hlim=255)
               / ICMPv6ND_NS(tgt="2001:db8::99") for _ in range(50)]
    return frames


def held_addresses(listed):
    return re.findall(r"2001:0DB8:[0-9A-F:]+/64", listed.split("host addr")[1].split("dns server")[0])


def routers_at_their_limit(machine):
    listed = full_listing(machine, lambda listed: "::/0" in listed)
    routes = listed.count("::/0 >> FE80::0001:")
    assert 1 <= routes <= 8, listed


def prefixes_at_their_limit(machine):
    listed = full_listing(machine, held_addresses)
    on_link = listed.split("route table")[1]
    assert 1 <= len(held_addresses(listed)) <= 16, listed
    assert 1 <= len(re.findall(r"2001:0DB8:[0-9A-F:]+/64 >> ::", on_link)) <= 16, listed


def full_listing(machine, holds, tries=20):
    """The listing through a file, since that of full tables is longer than the screen, where it would stop for a
    key; once it holds what the flood leaves, addresses for one, whose detection ends a second or two after it."""
    for _ in range(tries):
        run(machine, "ifconfig6 -l > listing.txt")
        listed = run(machine, "type listing.txt")
        if holds(listed):
            break
        run(machine, "stall 500000")
    return listed


# Each row's burst, the identifier of its echo requests that are answered, if any, and what the tables must hold
# after it.
FLOODS = {
    "a flood of routers": (router_flood, None, routers_at_their_limit),
    "a flood of prefixes": (prefix_flood, None, prefixes_at_their_limit),
    "a flood of solicitations": (solicitation_flood, None, None),
    "fragments that never complete": (unfinished_fragments, None, None),
    "overlapping and empty fragments": (overlapping_and_empty_fragments, OVERLAPPED, None),
    "lying headers and options": (lying_headers_and_options, None, None),
}


def echo_identifiers(wire):
    """The identifiers of the echo replies that the card sent."""
    return [int.from_bytes(frame.payload[44:46], "big") for frame in wire.frames
            if frame.source == CARD_MAC and frame.ether_type == 0x86DD and len(frame.payload) >= 48
            and frame.payload[6] == ICMPV6 and frame.payload[40] == ECHO_REPLY]


def assert_link_local_answered(peers):
    # One request at a time: once a reply is in, ping waits only twice its round trip for the others, and the first
    # request's reply can wait for the card to resolve the peer's address.
    for _ in range(2):
        pinged = peers.run("ping", "-6", "-c", "1", "-W", "3", f"{LINK_LOCAL_ADDRESS}%{BRIDGE}", check=False)
        assert " 0% packet loss" in pinged.stdout, pinged.stdout + pinged.stderr


@tools_present("tcpdump", "ping")
@pytest.mark.parametrize("row", FLOODS)
def test_a_flood_leaves_echo_working_and_the_pool_settled(start_machine, make_disk, peer_network, row):
    peer_network.enable_ipv6()
    peer_network.run("sysctl", "-q", "-w", f"net.ipv6.conf.{BRIDGE}.accept_ra=0")
    peer_network.run("ip", "link", "set", TAP, "txqueuelen", str(BURST_QUEUE))
    machine = start_machine(disks=[make_disk(shell_first())], options=peer_network.card_options(),
                            descriptors=[peer_network.tap])
    to_prompt(machine)
    run(machine, "ifconfig6 -s eth0 auto")
    listing_with(machine, LINK_LOCAL)
    assert_link_local_answered(peer_network)

    frames, answered_id, check_tables = FLOODS[row]
    burst = peer_network.folder / "burst.pcap"
    bridge_mac = peer_network.run("cat", f"/sys/class/net/{BRIDGE}/address").stdout.strip()
    wrpcap(str(burst), frames(bridge_mac), linktype=ETHERNET)
    pools = []
    with peer_network.capture("icmp6") as wire:
        for _ in range(REPEATS):
            send_waiting(machine, peer_network, burst)
            assert_link_local_answered(peer_network)
            pools.append(pool_bytes(machine))
    assert_settled(pools)
    identifiers = echo_identifiers(wire)
    assert LYING not in identifiers, identifiers
    if answered_id is not None:
        assert identifiers.count(answered_id) >= REPEATS, identifiers
    if check_tables is not None:
        check_tables(machine)
