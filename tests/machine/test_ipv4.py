"""The IPv4 layer in QEMU: the host's switch that leaves it out, DHCP and echo on QEMU's user network, and Linux in
a namespace of the test's own pinging it, in pieces too."""

import re
import socket

import pytest

from tests.machine.disks import DEFAULT_LOADER
from tests.machine.flash import image
from tests.machine.linux import Linux, systemd_boot_files
from tests.machine.network import CARD_MAC, peer_network, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.qemu import USER_NETWORK_CARD
from tests.machine.test_shell import run, to_prompt

SWITCH = "opt/org.morvane/IPv4Support"
LEASED = "ipv4 address : 10.0.2.15"
DRIVER_NAME = "IP4 Network Service Driver"


def wait_for_lease(machine, polls=8):
    """What ifconfig lists once the card has its lease, which must come within the two seconds of the polls."""
    for _ in range(polls):
        listed = run(machine, "ifconfig -l eth0")
        if LEASED in listed:
            return listed
        run(machine, "stall 250000")
    raise AssertionError(listed)


@pytest.mark.parametrize("switch, present", [(None, True), ("no", False), ("No\r\n", False), ("maybe", True)])
def test_the_host_switch_leaves_the_driver_out_only_for_a_false_word(start_machine, make_disk, switch, present):
    fw_cfg = {} if switch is None else {SWITCH: switch}
    machine = start_machine(disks=[make_disk(shell_first())], options=USER_NETWORK_CARD, fw_cfg=fw_cfg)
    to_prompt(machine)
    listed = run(machine, "drivers")
    assert (DRIVER_NAME in listed) == present, listed



def test_dhcp_on_the_user_network_gives_an_address_that_pings(start_machine, make_disk):
    machine = start_machine(disks=[make_disk(shell_first())], options=USER_NETWORK_CARD)
    to_prompt(machine)
    assert "policy       : static" in run(machine, "ifconfig -l")
    run(machine, "ifconfig -s eth0 dhcp")
    listed = wait_for_lease(machine)
    for line in ("ipv4 address : 10.0.2.15", "subnet mask  : 255.255.255.0", "default gateway: 10.0.2.2",
                 "10.0.2.3"):
        assert line in listed, listed
    pinged = run(machine, "ping -n 3 10.0.2.2")
    assert "Ping 10.0.2.2 16 data bytes." in pinged, pinged
    assert "16 bytes from 10.0.2.2 : icmp_seq=1 ttl=0 time=" in pinged, pinged
    assert "3 packets transmitted, 3 received, 0% packet loss" in pinged, pinged
    # Its own address answers too.
    assert "16 bytes from 10.0.2.15 : icmp_seq=2" in run(machine, "ping -n 3 10.0.2.15")


@tools_present("tcpdump", "ping")
def test_linux_pings_a_static_address_whole_and_in_pieces(start_machine, make_disk, peer_network):
    peer_network.add_address("192.0.2.1/24")
    machine = start_machine(disks=[make_disk(shell_first())], options=peer_network.card_options(),
                            descriptors=[peer_network.tap])
    to_prompt(machine)
    run(machine, "ifconfig -s eth0 static 192.0.2.5 255.255.255.0 192.0.2.1")
    with peer_network.capture() as wire:
        for size in ("56", "20000", "65507"):
            pinged = peer_network.run("ping", "-c", "5", "-W", "5", "-s", size, "192.0.2.5", check=False)
            assert " 0% packet loss" in pinged.stdout, pinged.stdout + pinged.stderr
            assert re.search(r"ttl=64", pinged.stdout), pinged.stdout
    # A silent neighbour: its address is never resolved, and every request times out.
    silent = run(machine, "ping -n 2 192.0.2.9")
    assert "Echo request sequence 1 timeout." in silent and "100% packet loss" in silent, silent
    # The replies to the largest left in pieces of the link's size.
    ours = [frame for frame in wire.frames if frame.source == CARD_MAC and frame.ether_type == 0x0800]
    assert ours and max(len(frame.payload) for frame in ours) <= 1500


@tools_present("tcpdump")
def test_a_large_echo_leaves_in_pieces_last_first(start_machine, make_disk, peer_network):
    peer_network.add_address("192.0.2.1/24")
    machine = start_machine(disks=[make_disk(shell_first())], options=peer_network.card_options(),
                            descriptors=[peer_network.tap])
    to_prompt(machine)
    run(machine, "ifconfig -s eth0 static 192.0.2.5 255.255.255.0 192.0.2.1")
    with peer_network.capture() as wire:
        pinged = run(machine, "ping -n 2 -l 4000 192.0.2.1")
    assert "2 received" in pinged, pinged
    requests = [frame for frame in wire.frames if frame.source == CARD_MAC and frame.ether_type == 0x0800]
    offsets = [(int.from_bytes(frame.payload[6:8], "big") & 0x1FFF) * 8 for frame in requests[-3:]]
    assert offsets == [2960, 1480, 0], wire.lines()


def test_a_lease_and_its_settings_come_back_after_a_reset_and_after_the_link_returns(start_machine, make_disk):
    # The disk's shell boots before the card's HTTP boot, which would leave the policy static.
    machine = start_machine(disks=[make_disk({DEFAULT_LOADER: image("Shell")})], options=USER_NETWORK_CARD)
    to_prompt(machine)
    run(machine, "ifconfig -s eth0 dhcp")
    machine.type("reset\r")
    to_prompt(machine)
    wait_for_lease(machine)
    machine.qmp("set_link", name="net", up=False)
    run(machine, "ping -n 2 10.0.2.2")
    machine.qmp("set_link", name="net", up=True)
    # The lease is taken again once the layer sees the media back, within half a second; a second of pings spans it.
    run(machine, "ping -n 2 10.0.2.2")
    assert "default gateway: 10.0.2.2" in wait_for_lease(machine, polls=4)


def test_linux_takes_a_lease_of_its_own_on_the_card_that_the_firmware_leased_on(start_machine, make_disk):
    shell = start_machine(disks=[make_disk(shell_first())], options=USER_NETWORK_CARD)
    to_prompt(shell)
    run(shell, "ifconfig -s eth0 dhcp")
    wait_for_lease(shell)
    shell.type("reset -s\r")
    assert shell.wait_for_exit() == 0
    # The stored policy has the firmware take its lease again as it connects the card on the way to Linux.
    machine = start_machine(disks=[make_disk(systemd_boot_files())], options=USER_NETWORK_CARD,
                            variables=shell.variables)
    linux = Linux(machine)
    linux.run("ip link set eth0 up")
    leased = linux.run("udhcpc -i eth0 -n -q -t 5 -s /bin/true 2>&1")
    assert "lease of 10.0.2.15 obtained" in leased, leased


ICMP, IGMP = 1, 2
IGMP_REPORT, IGMP_LEAVE, ECHO_REPLY = 0x16, 0x17, 0


@tools_present("tcpdump")
def test_a_join_and_a_leave_of_a_group_show_on_the_wire(start_machine, make_disk, peer_network):
    """233.252.0.1 is of the block that multicast's documentation keeps; it stays on the test's own bridge."""
    peer_network.add_address("192.0.2.1/24")
    machine = start_machine(disks=[make_disk(shell_first() | {"probe.efi": image("TransportProbe")})],
                            options=peer_network.card_options(), descriptors=[peer_network.tap])
    to_prompt(machine)
    run(machine, "ifconfig -s eth0 static 192.0.2.5 255.255.255.0 192.0.2.1")
    with peer_network.capture("igmp or icmp") as wire:
        shown = run(machine, "probe.efi group 233.252.0.1")
        pinged = peer_network.run("ping", "-c", "1", "-W", "5", "192.0.2.5", check=False)
    assert "joined" in shown and "left" in shown and "probe: Success" in shown, shown
    assert " 0% packet loss" in pinged.stdout, pinged.stdout + pinged.stderr
    heard = []
    for frame in (frame for frame in wire.frames if frame.source == CARD_MAC):
        message = frame.payload[(frame.payload[0] & 0x0F) * 4:]
        heard.append((frame.payload[9], message[0], socket.inet_ntoa(frame.payload[16:20]),
                      socket.inet_ntoa(message[4:8])))
    assert (IGMP, IGMP_REPORT, "233.252.0.1", "233.252.0.1") in heard, heard
    assert (IGMP, IGMP_LEAVE, "224.0.0.2", "233.252.0.1") in heard, heard
    # The echo reply that came after the group's frames is on record too.
    assert heard[-1][:2] == (ICMP, ECHO_REPLY), heard
