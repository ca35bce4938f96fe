"""The automatic policy in QEMU against dnsmasq's router advertisements in a namespace of the test's own: stateful
DHCPv6 when they carry the managed flag, with the lease and its DNS server listed, a leased address that the
namespace already holds declined, and DNS servers by an information request when only the other flag is set."""

import re
import subprocess

import pytest

from tests.machine.flash import ROOT
from tests.machine.network import BRIDGE, peer_network, tools_present, shell_first  # noqa: F401 (a fixture)
from tests.machine.test_network6_commands import LINK_LOCAL, listing_with
from tests.machine.test_network import BOARDS
from tests.machine.test_shell import run, to_prompt

pytestmark = pytest.mark.skipif("Ipv6NetworkLayer" not in (ROOT / "firmware_core/flash.list").read_text(),
                                reason="the flash has no IPv6 layer")

SERVER = "2001:db8::1"
DHCP6_DECLINE, DHCP6_INFORMATION_REQUEST = 9, 11


def advertise(peers, *mode):
    """The bridge with its address, and dnsmasq advertising its prefix in the mode with a DNS server."""
    peers.enable_ipv6()
    peers.run("ip", "address", "add", f"{SERVER}/64", "dev", BRIDGE, "nodad")
    peers.dnsmasq("--enable-ra", *mode, f"--dhcp-option=option6:dns-server,[{SERVER}]", "--no-ping")


def boot_automatic(start_machine, make_disk, peers, board="q35"):
    """The machine switched to the automatic policy at the prompt, while its link-local address may still be under
    detection, as a startup script would do it."""
    machine = start_machine(board=board, disks=[make_disk(shell_first())], options=peers.card_options(),
                            descriptors=[peers.tap])
    to_prompt(machine)
    run(machine, "ifconfig6 -s eth0 auto")
    return machine


@tools_present("dnsmasq", "tcpdump")
@pytest.mark.parametrize("board", BOARDS)
def test_the_managed_flag_leases_an_address_with_its_dns_server(start_machine, make_disk, peer_network, board):
    advertise(peer_network, "--dhcp-range=2001:db8::100,2001:db8::1ff,64,1h")
    machine = boot_automatic(start_machine, make_disk, peer_network, board)
    listed = listing_with(machine, "2001:0DB8::01")
    assert "policy       : automatic" in listed and LINK_LOCAL in listed, listed
    hosts, servers = listed.split("host addr")[1].split("dns server")
    assert re.search(r"2001:0DB8::01[0-9A-F]{2}/64", hosts), listed
    assert "2001:0DB8::0001" in servers.split("route table")[0], listed


# Answers every solicitation for the target, detection's too, as the node that holds it.
CLAIM = """
from scapy.all import Ether, IPv6, ICMPv6ND_NA, ICMPv6ND_NS, ICMPv6NDOptDstLLAddr, sendp, sniff
MAC = "52:54:00:aa:bb:cc"
def answer(frame):
    if ICMPv6ND_NS in frame and frame[ICMPv6ND_NS].tgt == "{target}":
        sendp(Ether(src=MAC, dst="33:33:00:00:00:01") / IPv6(src="fe80::5054:ff:feaa:bbcc", dst="ff02::1", hlim=255)
              / ICMPv6ND_NA(tgt="{target}", R=0, S=0, O=1) / ICMPv6NDOptDstLLAddr(lladdr=MAC), iface="{bridge}",
              verbose=False)
sniff(iface="{bridge}", filter="icmp6", prn=answer, timeout=60, started_callback=lambda: print("listening", flush=True))
"""


def dhcp6_types(wire):
    """The DHCPv6 message types that the card sent, in order."""
    return [frame.payload[48] for frame in wire.frames
            if frame.ether_type == 0x86DD and frame.payload[6] == 17 and frame.payload[42:44] == (547).to_bytes(2, "big")]


@tools_present("dnsmasq", "tcpdump")
def test_a_lease_that_the_namespace_holds_is_declined_and_not_listed(start_machine, make_disk, peer_network):
    taken = "2001:db8::100"
    advertise(peer_network, f"--dhcp-range={taken},{taken},64,1h")
    # dnsmasq leases no address of its own host, so another node on the link claims it.
    claimer = peer_network.start("/usr/bin/python3", "-c", CLAIM.format(bridge=BRIDGE, target=taken),
                                 stdout=subprocess.PIPE, text=True)
    # Loading scapy may take seconds on a busy host: the card must not begin its detection before the claim is there.
    assert claimer.stdout.readline() == "listening\n"
    with peer_network.capture("udp port 547") as wire:
        machine = boot_automatic(start_machine, make_disk, peer_network)
        # The lease comes about two seconds after the switch, and its detection fails within two more.
        listed = []
        for _ in range(8):
            run(machine, "stall 1000000")
            listed.append(run(machine, "ifconfig6 -l"))
    assert all("2001:0DB8::0100" not in each for each in listed), listed
    assert LINK_LOCAL in listed[-1], listed
    assert DHCP6_DECLINE in dhcp6_types(wire), wire.lines()


@tools_present("dnsmasq", "tcpdump")
def test_the_other_flag_alone_asks_for_dns_servers_by_an_information_request(start_machine, make_disk,
                                                                              peer_network):
    advertise(peer_network, "--dhcp-range=2001:db8::,ra-stateless")
    with peer_network.capture("udp port 547") as wire:
        machine = boot_automatic(start_machine, make_disk, peer_network)
        listed = listing_with(machine, "2001:0DB8::0001\r\n")
    hosts, servers = listed.split("host addr")[1].split("dns server")
    assert "2001:0DB8::5054:00FF:FE12:3456/64" in hosts, listed
    assert "2001:0DB8::0001" in servers.split("route table")[0], listed
    assert dhcp6_types(wire) and set(dhcp6_types(wire)) == {DHCP6_INFORMATION_REQUEST}, wire.lines()
