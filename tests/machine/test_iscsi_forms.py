"""The iSCSI setup pages on the real machine: listed by the device manager, adding an attempt refused until the
initiator has a name, and the name typed kept in its variable."""

from tests.machine.form_screen import choose
from tests.machine.qemu import USER_NETWORK_CARD
from tests.machine.test_setup import enter_setup


def test_an_attempt_needs_the_initiator_name_first(start_machine, make_disk):
    machine = start_machine(disks=[make_disk({})], options=USER_NETWORK_CARD)
    enter_setup(machine)
    choose(machine, "Device Manager", "iSCSI Configuration")
    machine.wait_for_screen("iSCSI Initiator Name")
    machine.settle()
    choose(machine, "Add an Attempt")
    machine.wait_for_screen("Error: please configure iSCSI initiator name first!")
    machine.press("Enter")
    machine.wait_for_screen(lambda _: "Error: please" not in machine.screen_text)
    machine.settle()

    choose(machine, "iSCSI Initiator Name")
    machine.type("iqn.2020-01.test:initiator\r")
    machine.wait_for_screen(lambda _: "iqn.2020-01.test:initiator" in machine.screen_text
                            and "type in" not in machine.screen_text)
    machine.settle()
    choose(machine, "Add an Attempt")
    machine.wait_for_screen("MAC Selection")
    # The card was started before setup ran, so the page offers it.
    machine.wait_for_screen("MAC 52:54:00:12:34:56")
