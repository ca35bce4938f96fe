"""HTTP boot over IPv6 in QEMU: dnsmasq in a namespace of the test's own advertises the prefix and leases an address
with its name server, a second DHCPv6 server played with scapy offers the boot URL without an address, as an HTTP
boot server, and nginx serves the loader on the namespace's IPv6 address."""

import re
import subprocess

import pytest

from tests.machine import debian
from tests.machine.disks import DEFAULT_LOADER
from tests.machine.flash import ROOT, image
from tests.machine.linux import grub_files
from tests.machine.network import BRIDGE, peer_network, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_http import start_nginx
from tests.machine.test_http_boot import served

pytestmark = pytest.mark.skipif("Ipv6NetworkLayer" not in (ROOT / "firmware_core/flash.list").read_text(),
                                reason="the flash has no IPv6 layer")

SERVER = "2001:db8::1"
SERVER4 = "192.0.2.1"
LOADER = "loader.efi"
NAME = "boot.example"

# Answers every solicitation with an advertisement that leases nothing and names the boot file, with the class of an
# HTTP boot server; dnsmasq's advertisement beside it gives the address.
PROXY = """
from scapy.all import Ether, IPv6, UDP, sendp, sniff
from scapy.layers.dhcp6 import (DHCP6_Advertise, DHCP6_Solicit, DHCP6OptBootFileUrl, DHCP6OptClientId,
                                DHCP6OptServerId, DHCP6OptVendorClass, DUID_LL, VENDOR_CLASS_DATA)
MAC = "52:54:00:aa:bb:dd"
def answer(frame):
    if DHCP6_Solicit not in frame or DHCP6OptClientId not in frame:
        return
    sendp(Ether(src=MAC, dst=frame[Ether].src) / IPv6(src="fe80::5054:ff:feaa:bbdd", dst=frame[IPv6].src)
          / UDP(sport=547, dport=546) / DHCP6_Advertise(trid=frame[DHCP6_Solicit].trid)
          / DHCP6OptClientId(duid=frame[DHCP6OptClientId].duid) / DHCP6OptServerId(duid=DUID_LL(lladdr=MAC))
          / DHCP6OptVendorClass(enterprisenum=343, vcdata=[VENDOR_CLASS_DATA(data=b"HTTPClient")])
          / DHCP6OptBootFileUrl(optdata=b"{url}"), iface="{bridge}", verbose=False)
sniff(iface="{bridge}", filter="udp port 547", prn=answer, timeout=300,
      started_callback=lambda: print("listening", flush=True))
"""


def serve(peers, files, url):
    """The namespace's addresses; dnsmasq leasing over both versions and naming the server, so that the card's IPv4
    boot finds no URI and ends at once; the played proxy; nginx on the IPv6 address. Gives nginx's log."""
    peers.enable_ipv6()
    peers.run("ip", "address", "add", f"{SERVER}/64", "dev", BRIDGE, "nodad")
    peers.add_address(f"{SERVER4}/24")
    access = start_nginx(peers, files, address=f"[{SERVER}]")
    peers.dnsmasq("--enable-ra", "--dhcp-range=2001:db8::100,2001:db8::1ff,64,1h",
                  "--dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0,1h", f"--dhcp-option=option6:dns-server,[{SERVER}]",
                  "--no-ping", "--port=53", f"--address=/{NAME}/{SERVER}", f"--ra-param={BRIDGE},10,1800")
    proxy = peers.start("/usr/bin/python3", "-c", PROXY.format(bridge=BRIDGE, url=url), stdout=subprocess.PIPE,
                        text=True)
    # Loading scapy may take seconds on a busy host: it must listen before the card solicits.
    assert proxy.stdout.readline() == "listening\n"
    return access


# A name is resolved over DNSv6 through the name server of dnsmasq's lease; a literal is taken as it stands.
@pytest.mark.parametrize("host", [NAME, f"[{SERVER}]"])
@tools_present("nginx", "dnsmasq", "ss")
def test_the_proxys_url_is_fetched_once_for_its_size_and_once_whole_and_started(start_machine, peer_network, host):
    access = serve(peer_network, {LOADER: image("SampleApplication").read_bytes()}, f"http://{host}/{LOADER}")
    machine = start_machine(options=peer_network.card_options(), descriptors=[peer_network.tap])
    for text in (">>Start HTTP Boot over IPv6", re.compile(r"Station IPv6 address is 2001:DB8:0:0:0:0:0:1[0-9A-F]{2}\b"),
                 f"URI: http://{host}/{LOADER}", "File Size: ", "Downloading...100%", "Hello from Lumvo, image 1"):
        machine.wait_for(text)
    requests = [line.split(" ", 1)[1] for line in access.read_text().splitlines()]
    assert requests == [f'"HEAD /{LOADER} HTTP/1.1" 200 "{host}"', f'"GET /{LOADER} HTTP/1.1" 200 "{host}"'], requests


@tools_present("nginx", "dnsmasq", "ss")
def test_a_name_that_the_server_does_not_know_prints_both_errors_and_leads_on(start_machine, peer_network):
    access = serve(peer_network, {}, f"http://unknown.example/{LOADER}")
    machine = start_machine(options=peer_network.card_options(), descriptors=[peer_network.tap])
    for text in (">>Start HTTP Boot over IPv6", "Station IPv6 address is ",
                 "Error: Could not retrieve the host address from DNS server.",
                 "Error: Could not retrieve NBP file size from HTTP server.",
                 '"UEFI HTTPv6 (MAC:525400123456)" did not boot', "UEFI Interactive Shell"):
        machine.wait_for(text)
    assert access.read_text() == ""


@tools_present("nginx", "dnsmasq", "ss")
def test_grub_fetched_whole_over_ipv6_runs(start_machine, peer_network):
    # 4 MiB through the core's TCP6.
    access = serve(peer_network, served(grub_files()), f"http://{NAME}/{DEFAULT_LOADER}")
    machine = start_machine(options=peer_network.card_options(), descriptors=[peer_network.tap])
    for text in (">>Start HTTP Boot over IPv6", f"URI: http://{NAME}/{DEFAULT_LOADER}",
                 f"File Size: {debian.GRUB.stat().st_size} Bytes", "Downloading...100%", "Welcome to GRUB!"):
        machine.wait_for(text)
    requests = [line.split(" ", 1)[1] for line in access.read_text().splitlines()]
    assert requests == [f'"HEAD /{DEFAULT_LOADER} HTTP/1.1" 200 "{NAME}"',
                        f'"GET /{DEFAULT_LOADER} HTTP/1.1" 200 "{NAME}"'], requests
