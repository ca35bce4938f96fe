"""The IPv4 settings of the card on the real machine: the variable that keeps them, which a fault in it resets, and the
form in setup, which the device manager lists under the card's MAC address."""

import re

import pytest

from tests.machine.form_screen import choose, highlighted, type_into
from tests.machine.network import shell_first
from tests.machine.qemu import USER_NETWORK_CARD
from tests.machine.test_setup import enter_setup
from tests.machine.test_shell import run, to_prompt

SETTINGS = "525400123456 -guid 5B446ED1-E30B-4FAA-871A-3654ECA36080"
FRESH = "E9 FF 01 00 10 00 00 00 04 00 00 00 01 00 00 00 00 00 00 00"


def stored(machine):
    """The bytes of the variable as setvar shows them, in one line."""
    shown = run(machine, f"setvar {SETTINGS}")
    return " ".join(word for word in shown.split() if len(word) == 2 and all(c in "0123456789ABCDEF" for c in word))


def dismiss(machine):
    """Presses a key for the pop-up, and waits for the form to be drawn again without it."""
    machine.press("Enter")
    machine.wait_for_screen(lambda _: "Invalid" not in machine.screen_text)
    machine.settle()


def retype(machine, option, text):
    """Replaces the text of a field, which the editor opens with."""
    choose(machine, option)
    machine.press(*["Backspace"] * 15)
    machine.type(text + "\r")
    machine.wait_for_screen(lambda screen: text in highlighted(screen) and "type in" not in machine.screen_text)


def spaced(hex_digits):
    return " ".join(hex_digits[index:index + 2] for index in range(0, len(hex_digits), 2))


@pytest.mark.parametrize("board", ["q35", "pc"])
def test_a_fresh_store_gets_the_static_policy_and_a_faulty_one_gets_it_again(start_machine, make_disk, board):
    machine = start_machine(board=board, disks=[make_disk(shell_first())], options=USER_NETWORK_CARD)
    to_prompt(machine)
    assert FRESH in stored(machine)
    assert "policy       : static" in run(machine, "ifconfig -l")

    # A flipped byte in the policy, a count past the end, and a type-0 record: each blob is deleted at the next start,
    # and the defaults are written again.
    for faulty in ["E9FF010010000000040000000100000000000001", "E8FF020010000000040000000100000000000000",
                   "EAFF010010000000040000000000000000000000"]:
        run(machine, f"setvar {SETTINGS} -nv -bs ={faulty}")
        assert spaced(faulty) in stored(machine)
        machine.type("reset\r")
        to_prompt(machine)
        assert FRESH in stored(machine)


def test_the_form_is_listed_under_the_mac_address_and_applies_a_checked_static_address(start_machine, make_disk):
    machine = start_machine(disks=[make_disk(shell_first())], options=USER_NETWORK_CARD)
    enter_setup(machine)
    choose(machine, "Device Manager", "Network Device List", "MAC:52:54:00:12:34:56", "IPv4 Network Configuration")
    machine.wait_for_screen("Configured")
    choose(machine, "Configured")
    type_into(machine, "Local IP Address", "10.0.0.0")
    type_into(machine, "Local NetMask", "255.0.0.0")
    type_into(machine, "Local Gateway", "10.0.0.1")
    type_into(machine, "Local DNS Servers", "10.0.0.53")
    choose(machine, "Save Changes and Exit")
    machine.wait_for_screen("Invalid IP address!")
    dismiss(machine)

    retype(machine, "Local IP Address", "10.0.0.5")
    choose(machine, "Local NetMask")
    machine.press(*["Backspace"] * len("255.0.0.0"))
    machine.type("255.255.0.255\r")
    machine.wait_for_screen("Invalid Subnet Mask!")
    dismiss(machine)
    retype(machine, "Local NetMask", "255.0.0.0")
    choose(machine, "Save Changes and Exit")
    machine.wait_for_screen(lambda _: "Network Device MAC:52:54:00:12:34:56" in machine.screen_text)

    for _ in range(3):
        machine.press("Esc")
        machine.settle()
    choose(machine, "Continue")
    machine.wait_for("to skip startup.nsh")
    machine.press("Esc")
    machine.wait_for("Shell> ")
    machine.type("ifconfig -l\r")
    machine.wait_for("ipv4 address : 10.0.0.5")
    machine.wait_for("default gateway: 10.0.0.1")
    machine.wait_for("10.0.0.53")


FORM_PATH = "VenHw(9FB1A1F3-3B71-4324-B39A-745CBB015FFF)"


def test_settings_and_form_follow_the_card_through_disconnect_and_reset(start_machine, make_disk):
    machine = start_machine(disks=[make_disk(shell_first())], options=USER_NETWORK_CARD)
    to_prompt(machine)
    run(machine, "ifconfig -s eth0 static 10.0.2.15 255.255.255.0 10.0.2.2 dns 10.0.2.3")
    # The one handle with Simple Network is the card's, the first word of its line.
    card = re.search(r"^\s*([0-9A-F]+): ", run(machine, "dh -p SimpleNetwork"), re.MULTILINE).group(1)

    assert "Result Success" in run(machine, f"disconnect {card}")
    # The form's handle went with the service; the device tree joins its path over lines.
    assert FORM_PATH not in run(machine, "devtree").replace("\n", "")
    assert "eth0" not in run(machine, "ifconfig -l")
    run(machine, "reconnect -r")
    assert FORM_PATH in run(machine, "devtree").replace("\n", "")

    for _ in range(2):
        listed = run(machine, "ifconfig -l")
        for line in ("policy       : static", "ipv4 address : 10.0.2.15", "default gateway: 10.0.2.2", "10.0.2.3"):
            assert line in listed, listed
        machine.type("reset\r")
        to_prompt(machine)
