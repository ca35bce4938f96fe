"""The IPv4 layer in QEMU: the host's switch that leaves it out, and its driver among the others."""

import pytest

from tests.machine.qemu import USER_NETWORK_CARD
from tests.machine.test_shell import run, to_prompt

SWITCH = "opt/org.morvane/IPv4Support"
DRIVER_NAME = "IP4 Network Service Driver"


@pytest.mark.parametrize("switch, present", [(None, True), ("no", False), ("No\r\n", False), ("maybe", True)])
def test_the_host_switch_leaves_the_driver_out_only_for_a_false_word(start_machine, make_disk, switch, present):
    fw_cfg = {} if switch is None else {SWITCH: switch}
    machine = start_machine(disks=[make_disk({})], options=USER_NETWORK_CARD, fw_cfg=fw_cfg)
    to_prompt(machine)
    listed = run(machine, "drivers")
    assert (DRIVER_NAME in listed) == present, listed
