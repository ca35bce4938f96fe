"""The core's UDP6, DHCP6 and DNS6 in QEMU over the IPv6 layer, driven by the transport probe against dnsmasq's
stateful DHCPv6 and socat in a namespace of the test's own: a lease with its DNS server, an information request, a
name of dnsmasq's own, and datagrams both ways. All of it goes over link-local addresses, so that no router is
needed."""

import re

import pytest

from tests.machine.flash import image
from tests.machine.network import BRIDGE, peer_network, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_shell import run, to_prompt

SERVER = "2001:db8::1"
NAME, ADDRESS = "boot6.lumvo.test", "2001:db8::80"
OUR_LINK_LOCAL = "FE80::5054:FF:FE12:3456"  # From the card's MAC 52:54:00:12:34:56.


def start(start_machine, make_disk, peers):
    server = peers.enable_ipv6()
    peers.run("ip", "address", "add", f"{SERVER}/64", "dev", BRIDGE, "nodad")
    peers.dnsmasq("--dhcp-range=2001:db8::100,2001:db8::1ff,64,1h", f"--dhcp-option=option6:dns-server,[{SERVER}]",
                  f"--host-record={NAME},{ADDRESS}", "--local=/lumvo.test/", "--log-dhcp")
    machine = start_machine(disks=[make_disk(shell_first() | {"probe.efi": image("TransportProbe")})],
                            options=peers.card_options(), descriptors=[peers.tap])
    to_prompt(machine)
    return machine, server


def probe(machine, words):
    printed = run(machine, f"probe.efi {words}")
    if "probe: Not Found" in printed:
        pytest.skip("no IPv6 layer on the flash")
    return printed


@tools_present("dnsmasq", "tcpdump", "socat")
def test_dhcp6_leases_an_address_with_its_dns_server_and_answers_an_information_request(start_machine, make_disk,
                                                                                        peer_network):
    machine, _ = start(start_machine, make_disk, peer_network)
    with peer_network.capture("udp port 546 or udp port 547") as wire:
        printed = probe(machine, "dhcp6")
    assert "probe: Success" in printed, printed
    events = [int(line.split()[1]) for line in printed.splitlines() if line.startswith("event ")]
    assert events[:2] == [0, 1] and events[-3:] == [2, 3, 4], printed
    leased = re.search(r"bound to (2001:DB8::1[0-9A-F]{2})\r?\n", printed)
    assert leased, printed
    assert f"dns server {SERVER.upper()}" in printed, printed
    # From the link-local address to all servers and relays, with a DUID-LL of the card's MAC.
    solicit = next(frame for frame in wire.frames if frame.payload[40:44] == bytes([2, 34, 2, 35]))
    assert solicit.payload[24:40] == bytes.fromhex("ff020000000000000000000000010002"), solicit
    assert bytes.fromhex("0001000a00030001525400123456") in solicit.payload, solicit

    printed = probe(machine, "info6")
    assert "reply" in printed and f"dns server {SERVER.upper()}" in printed and "probe: Success" in printed, printed


@tools_present("dnsmasq", "socat")
def test_dns6_resolves_a_name_of_dnsmasqs_own_and_udp6_trades_datagrams(start_machine, make_disk, peer_network):
    machine, server = start(start_machine, make_disk, peer_network)
    printed = probe(machine, f"dns6 {NAME} {server}")
    assert f"address {ADDRESS.upper()}" in printed and "probe: Success" in printed, printed

    peer_network.socat("-T", "20", "UDP6-RECVFROM:7000,fork", "EXEC:/usr/bin/rev")
    for _ in range(50):
        if ":7000" in peer_network.run("ss", "-Hlun").stdout:
            break
        peer_network.run("sleep", "0.1")
    printed = probe(machine, f"udp6 {server} 7000 hello")
    assert "reply of 6 bytes from port 7000:olleh." in printed and "probe: Success" in printed, printed
