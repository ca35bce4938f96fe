"""The virtio network card under the shell: its interface, and real traffic through Simple Network alone."""

import re

import pytest

from tests.machine.flash import image
from tests.machine.qemu import USER_NETWORK_CARD
from tests.machine.test_shell import run, to_prompt


@pytest.mark.parametrize("board", ["q35", "pc"])
def test_the_card_answers_through_simple_network(start_machine, make_disk, board):
    machine = start_machine(board=board, disks=[make_disk({"arp.efi": image("ArpProbe")})], options=USER_NETWORK_CARD)
    to_prompt(machine)
    listed = run(machine, "dh -p SimpleNetwork")
    assert re.search(r"MAC\(525400123456,0x1\)", listed), listed
    assert "Reply from 10.0.2.2 at 52:55:0A:00:02:02, request given back: yes" in run(machine, "arp.efi")
    # Once more, as a second program would, on the card left running.
    assert "Reply from 10.0.2.2" in run(machine, "arp.efi")
