"""The IPv6 layer in QEMU: the host's switch that leaves it out, and the IPv4 layer that stays either way."""

import pytest

from tests.machine.qemu import USER_NETWORK_CARD
from tests.machine.test_shell import run, to_prompt

SWITCH = "opt/org.morvane/IPv6Support"
DRIVER_NAME = "IP6 Network Service Driver"


@pytest.mark.parametrize("switch, present", [(None, True), ("No\n", False), ("DISABLED\r\n", False),
                                             ("maybe", True), ("false-and-more", True)])
def test_the_host_switch_leaves_the_driver_out_only_for_a_false_word(start_machine, make_disk, switch, present):
    fw_cfg = {} if switch is None else {SWITCH: switch}
    machine = start_machine(disks=[make_disk({})], options=USER_NETWORK_CARD, fw_cfg=fw_cfg)
    to_prompt(machine)
    listed = run(machine, "drivers")
    assert (DRIVER_NAME in listed) == present, listed
    assert "IP4 Network Service Driver" in listed, listed
