"""The IPv6 layer in QEMU: the host's switches that leave one version out while the other works, and both coming
back with their settings after the card is disconnected and connected again."""

import re

import pytest

from tests.machine.network import shell_first

from tests.machine.qemu import USER_NETWORK_CARD
from tests.machine.test_network6_commands import GLOBAL, listing_with
from tests.machine.test_network import BOARDS
from tests.machine.test_shell import run, to_prompt

SWITCH = "opt/org.morvane/IPv6Support"
DRIVER_NAME = "IP6 Network Service Driver"


@pytest.mark.parametrize("switch, present", [(None, True), ("No\n", False), ("DISABLED\r\n", False),
                                             ("maybe", True), ("false-and-more", True)])
def test_the_host_switch_leaves_the_driver_out_only_for_a_false_word(start_machine, make_disk, switch, present):
    fw_cfg = {} if switch is None else {SWITCH: switch}
    machine = start_machine(disks=[make_disk(shell_first())], options=USER_NETWORK_CARD, fw_cfg=fw_cfg)
    to_prompt(machine)
    listed = run(machine, "drivers")
    assert (DRIVER_NAME in listed) == present, listed
    assert "IP4 Network Service Driver" in listed, listed


def v4_pings(machine):
    run(machine, "ifconfig -s eth0 static 10.0.2.15 255.255.255.0 10.0.2.2")
    return "1 packets transmitted, 1 received" in run(machine, "ping -n 1 10.0.2.2")


def v6_pings(machine):
    run(machine, "ifconfig6 -s eth0 auto")
    listing_with(machine, GLOBAL)
    return "1 packets transmitted, 1 received" in run(machine, "ping6 -n 1 fec0::2")


@pytest.mark.parametrize("switch, left, works", [("opt/org.morvane/IPv6Support", DRIVER_NAME, v4_pings),
                                                 ("opt/org.morvane/IPv4Support", "IP4 Network Service Driver",
                                                  v6_pings)])
def test_either_version_works_without_the_other(start_machine, make_disk, switch, left, works):
    machine = start_machine(disks=[make_disk(shell_first())], options=USER_NETWORK_CARD, fw_cfg={switch: "no"})
    to_prompt(machine)
    assert left not in run(machine, "drivers")
    assert works(machine)


@pytest.mark.parametrize("board", BOARDS)
def test_disconnect_and_reconnect_bring_back_both_versions_with_their_settings(start_machine, make_disk, board):
    machine = start_machine(board=board, disks=[make_disk(shell_first())], options=USER_NETWORK_CARD)
    to_prompt(machine)
    assert v4_pings(machine) and v6_pings(machine)
    card = re.search(r"^\s*([0-9A-F]+): ", run(machine, "dh -p SimpleNetwork"), re.MULTILINE).group(1)
    assert "Result Success" in run(machine, f"disconnect {card}")
    assert "eth0" not in run(machine, "ifconfig6 -l")
    run(machine, "reconnect -r")
    listed = listing_with(machine, GLOBAL)
    assert "policy       : automatic" in listed and GLOBAL in listed, listed
    assert "ipv4 address : 10.0.2.15" in run(machine, "ifconfig -l eth0")
    assert "1 packets transmitted, 1 received" in run(machine, "ping -n 1 10.0.2.2")
    assert "1 packets transmitted, 1 received" in run(machine, "ping6 -n 1 fec0::2")
