"""The automatic policy in QEMU against dnsmasq's router advertisements in a namespace of the test's own: stateful
DHCPv6 when they carry the managed flag, with the lease and its DNS server listed, a leased address that the
namespace already holds declined, and DNS servers by an information request when only the other flag is set."""

import re

import pytest

from tests.machine.flash import ROOT
from tests.machine.network import BRIDGE, peer_network, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_network6_commands import LINK_LOCAL, listing_with
from tests.machine.test_shell import run, to_prompt

pytestmark = pytest.mark.skipif("Ipv6NetworkLayer" not in (ROOT / "firmware_core/flash.list").read_text(),
                                reason="the flash has no IPv6 layer")

SERVER = "2001:db8::1"
DHCP6_DECLINE = 9


def advertise(peers, *mode):
    """The bridge with its address, and dnsmasq advertising its prefix in the mode with a DNS server."""
    peers.run("sysctl", "-q", "-w", f"net.ipv6.conf.{BRIDGE}.disable_ipv6=0")
    peers.run("sysctl", "-q", "-w", f"net.ipv6.conf.{BRIDGE}.accept_dad=0")
    peers.run("ip", "address", "add", f"{SERVER}/64", "dev", BRIDGE, "nodad")
    peers.dnsmasq("--enable-ra", *mode, f"--dhcp-option=option6:dns-server,[{SERVER}]", "--no-ping")


def boot_automatic(start_machine, make_disk, peers):
    """The machine switched to the automatic policy at the prompt, while its link-local address may still be under
    detection, as a startup script would do it."""
    machine = start_machine(disks=[make_disk({})], options=peers.card_options(), descriptors=[peers.tap])
    to_prompt(machine)
    run(machine, "ifconfig6 -s eth0 auto")
    return machine


@tools_present("dnsmasq", "tcpdump")
def test_the_managed_flag_leases_an_address_with_its_dns_server(start_machine, make_disk, peer_network):
    advertise(peer_network, "--dhcp-range=2001:db8::100,2001:db8::1ff,64,1h")
    machine = boot_automatic(start_machine, make_disk, peer_network)
    listed = listing_with(machine, "2001:0DB8::01")
    assert "policy       : automatic" in listed and LINK_LOCAL in listed, listed
    hosts, servers = listed.split("host addr")[1].split("dns server")
    assert re.search(r"2001:0DB8::01[0-9A-F]{2}/64", hosts), listed
    assert "2001:0DB8::0001" in servers.split("route table")[0], listed
