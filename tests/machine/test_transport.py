"""The core's UDP, DHCP and DNS in QEMU, driven by the transport probe against dnsmasq and socat in a namespace of the
test's own: DHCP as network boot runs it, a name of dnsmasq's own, and datagrams both ways."""

import contextlib
import re
import subprocess

import pytest

from tests.machine.flash import image
from tests.machine.network import peer_network, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.test_shell import run, to_prompt

SERVER, SECOND_SERVER = "192.0.2.1", "192.0.2.2"
RANGES = {SERVER: "192.0.2.1", SECOND_SERVER: "192.0.2.20"}  # The start of each server's addresses.
NAME, ADDRESS = "boot.lumvo.test", "192.0.2.80"


def start(start_machine, make_disk, peers):
    peers.add_address(f"{SERVER}/24")
    peers.dnsmasq("--dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0,1h", f"--dhcp-option=option:router,{SERVER}",
                  f"--dhcp-option=option:dns-server,{SERVER}", f"--host-record={NAME},{ADDRESS}", "--local=/lumvo.test/", "--log-dhcp")
    machine = start_machine(disks=[make_disk(shell_first() | {"probe.efi": image("TransportProbe")})],
                            options=peers.card_options(), descriptors=[peers.tap])
    to_prompt(machine)
    return machine


@contextlib.contextmanager
def second_server(peers):
    """A second DHCP server, in a namespace of its own on a veth of the first's bridge, with addresses of its own."""
    name = f"{peers.name}-2"
    subprocess.run(["ip", "netns", "add", name], check=True)
    try:
        peers.run("ip", "link", "add", "second", "type", "veth", "peer", "name", "uplink", "netns", name)
        peers.run("ip", "link", "set", "second", "master", "peers", "up")
        inside = ["ip", "netns", "exec", name]
        subprocess.run([*inside, "ip", "address", "add", f"{SECOND_SERVER}/24", "dev", "uplink"], check=True)
        subprocess.run([*inside, "ip", "link", "set", "uplink", "up"], check=True)
        server = subprocess.Popen([*inside, "dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                                   "--no-hosts", "--interface=uplink", "--bind-interfaces", "--leasefile-ro",
                                   "--port=0", "--dhcp-range=192.0.2.200,192.0.2.209,255.255.255.0,1h"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            yield
        finally:
            server.terminate()
            server.wait(10)
    finally:
        subprocess.run(["ip", "netns", "delete", name], check=False)


def take_lease(machine):
    """Switches the card to DHCP and waits, a bounded number of looks, until it has its address."""
    run(machine, "ifconfig -s eth0 dhcp")
    for _ in range(20):
        listed = run(machine, "ifconfig -l eth0")
        if "ipv4 address : 192.0.2.1" in listed:
            return
        run(machine, "stall 500000")
    raise AssertionError(listed)


@tools_present("dnsmasq", "tcpdump")
def test_dhcp_as_network_boot_drives_it_binds_to_the_chosen_offer(start_machine, make_disk, peer_network):
    machine = start(start_machine, make_disk, peer_network)
    with second_server(peer_network), peer_network.capture("udp port 67 or udp port 68") as wire:
        printed = run(machine, "probe.efi dhcp")
    assert "probe: Success" in printed, printed
    events = [int(line.split()[1]) for line in printed.splitlines() if line.startswith("event ")]
    assert events == [1, 2, 2, 3, 4, 5], printed
    assert set(re.findall(r"offer from (\S+)", printed)) == {SERVER, SECOND_SERVER}, printed
    # The probe chooses the last offer, whichever server's came last, and the lease is that server's.
    chosen = re.search(r"choosing (\S+)", printed).group(1)
    assert f"server {chosen}" in printed, printed
    assert f"bound to {RANGES[chosen]}" in printed and "still bound: yes" in printed, printed
    # Every discover and request asks for a broadcast answer.
    sent = [frame for frame in wire.frames if frame.payload[20:24] == bytes([0, 68, 0, 67])]
    assert sent and all(frame.payload[28 + 10] & 0x80 for frame in sent), sent


@tools_present("dnsmasq")
def test_a_name_of_the_servers_own_resolves_and_an_unknown_one_is_not_found(start_machine, make_disk, peer_network):
    machine = start(start_machine, make_disk, peer_network)
    take_lease(machine)
    printed = run(machine, f"probe.efi dns {NAME}")
    assert f"address {ADDRESS}" in printed and "probe: Success" in printed, printed
    assert "probe: Not Found" in run(machine, "probe.efi dns nowhere.lumvo.test")


# Answers once from the port, with the checksum left out (SO_NO_CHECK), as a sender may.
ZERO_CHECKSUM_ECHO = ("import socket\n"
                      "peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                      "peer.setsockopt(socket.SOL_SOCKET, 11, 1)\n"
                      f"peer.bind(('{SERVER}', 7001))\n"
                      "data, sender = peer.recvfrom(2048)\n"
                      "peer.sendto(b'unsummed ' + data, sender)\n")


@tools_present("dnsmasq", "socat")
def test_datagrams_go_to_a_peer_and_its_answer_comes_back(start_machine, make_disk, peer_network):
    machine = start(start_machine, make_disk, peer_network)
    peer_network.socat("UDP4-RECVFROM:7000,fork", "PIPE")
    peer_network.start("/usr/bin/python3", "-c", ZERO_CHECKSUM_ECHO)
    take_lease(machine)
    printed = run(machine, f"probe.efi udp {SERVER} 7000 hello")
    assert "reply of 6 bytes from port 7000:hello." in printed, printed
    # Linux leaves the checksum of this one out.
    printed = run(machine, f"probe.efi udp {SERVER} 7001 bare")
    assert "reply of 14 bytes from port 7001:unsummed bare." in printed, printed


@tools_present("dnsmasq")
def test_a_server_that_starts_late_within_the_tries_still_gives_the_lease(start_machine, make_disk, peer_network):
    peer_network.add_address(f"{SERVER}/24")
    machine = start_machine(disks=[make_disk(shell_first())],
                            options=peer_network.card_options(), descriptors=[peer_network.tap])
    to_prompt(machine)
    run(machine, "ifconfig -s eth0 dhcp")
    run(machine, "stall 3000000")
    peer_network.dnsmasq("--dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0,1h")
    for _ in range(40):
        if "ipv4 address : 192.0.2.1" in run(machine, "ifconfig -l eth0"):
            return
        run(machine, "stall 1000000")
    raise AssertionError(run(machine, "ifconfig -l eth0"))
