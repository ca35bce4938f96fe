"""The network's lower layers in QEMU: the virtio card under the shell, and ARP through the managed network against
QEMU's user network and against the Linux stack of a namespace."""

import re

import pytest

from tests.machine.flash import image
from tests.machine.network import CARD_MAC, peer_network, shell_first, tools_present  # noqa: F401 (a fixture)
from tests.machine.qemu import USER_NETWORK_CARD
from tests.machine.test_shell import run, to_prompt

BOARDS = ["q35", "pc"]


@pytest.mark.parametrize("board", BOARDS)
def test_arp_resolves_the_user_network_gateway(start_machine, make_disk, board):
    machine = start_machine(board=board, disks=[make_disk(shell_first() | {"arp.efi": image("ArpProbe")})],
                            options=USER_NETWORK_CARD)
    to_prompt(machine)
    listed = run(machine, "dh -p SimpleNetwork")
    assert re.search(r"MAC\(525400123456,0x1\)", listed.replace("\n", "")), listed
    assert "Reply from 10.0.2.2 at 52:55:0A:00:02:02" in run(machine, "arp.efi 10.0.2.15 10.0.2.2")
    # Once more, now from the cache of the service that stayed.
    assert "Reply from 10.0.2.2 at 52:55:0A:00:02:02" in run(machine, "arp.efi 10.0.2.15 10.0.2.2")


@tools_present("tcpdump", "arping")
@pytest.mark.parametrize("board", BOARDS)
def test_arp_between_the_firmware_and_linux(start_machine, make_disk, peer_network, board):
    peer_network.add_address("192.0.2.1/24")
    bridge_mac = peer_network.run("cat", "/sys/class/net/peers/address").stdout.strip()
    machine = start_machine(board=board, disks=[make_disk(shell_first() | {"arp.efi": image("ArpProbe")})],
                            options=peer_network.card_options(), descriptors=[peer_network.tap])
    to_prompt(machine)
    with peer_network.capture("arp") as wire:
        machine.type("arp.efi 192.0.2.5 192.0.2.1 60\r")
        machine.wait_for(f"Reply from 192.0.2.1 at {bridge_mac.upper()}")
        machine.wait_for("Answering for 192.0.2.5")
        arping = peer_network.run("arping", "-c", "3", "-w", "20", "-i", "peers", "192.0.2.5", check=False)
    assert "3 packets received" in arping.stdout, arping.stdout + arping.stderr
    assert f"from {CARD_MAC} (192.0.2.5)" in arping.stdout, arping.stdout

    ours = [frame for frame in wire.frames if frame.source == CARD_MAC]
    request = ours[0]
    assert request.destination == "ff:ff:ff:ff:ff:ff"
    # Ethernet and IPv4, a request, from our address for the namespace's.
    assert request.payload[:8] == bytes.fromhex("0001 0800 06 04 0001")
    assert request.payload[14:18] == bytes([192, 0, 2, 5]) and request.payload[24:28] == bytes([192, 0, 2, 1])
    replies = [frame for frame in ours if frame.payload[6:8] == bytes([0, 2])]
    assert len(replies) == 3 and all(frame.destination == bridge_mac for frame in replies), ours
    assert any("Reply 192.0.2.5 is-at 52:54:00:12:34:56" in line for line in wire.lines())


@tools_present("tcpdump")
def test_a_silent_address_is_asked_for_three_times(start_machine, make_disk, peer_network):
    peer_network.add_address("192.0.2.1/24")
    machine = start_machine(disks=[make_disk(shell_first() | {"arp.efi": image("ArpProbe")})],
                            options=peer_network.card_options(), descriptors=[peer_network.tap])
    to_prompt(machine)
    with peer_network.capture("arp") as wire:
        assert "No reply from 192.0.2.99" in run(machine, "arp.efi 192.0.2.5 192.0.2.99")
    asked = [frame for frame in wire.frames if frame.source == CARD_MAC]
    assert len(asked) == 3, asked
