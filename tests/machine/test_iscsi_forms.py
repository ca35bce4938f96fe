"""The iSCSI setup pages on the real machine. Adding an attempt is refused until the initiator has a name; the attempt
page refuses a broken mask, LUN text or saved attempt with the page's messages, the order page reorders, an unsaved
edit stays out of the attempt, and a ninth attempt is refused. An attempt made on the pages against tgt logs in after
a reset, its LUN's option starts the loader on it, and a file copied onto the LUN reads back exact."""

import re

import pytest

from tests.machine import debian
from tests.machine.disks import DEFAULT_LOADER
from tests.machine.form_screen import HELP_COLUMN, choose, highlighted, move_to, pick, type_into
from tests.machine.network import CARD_MAC, peer_network, tools_present  # noqa: F401 (a fixture)
from tests.machine.qemu import USER_NETWORK_CARD
from tests.machine.test_iscsi import INITIATOR, MASK, STATION, TARGET, TARGET_NAME, serve, volume_on
from tests.machine.test_setup import enter_setup
from tests.machine.test_shell import run, to_prompt

MAC_ENTRY = f"MAC {CARD_MAC.upper()}"


def retype(machine, option, text):
    """Replaces the text that a field's editor opens with."""
    choose(machine, option)
    machine.press(*["Backspace"] * 24)
    machine.type(text + "\r")
    machine.wait_for_screen(lambda screen: text in highlighted(screen) and "type in" not in machine.screen_text)


def scroll_to(machine, option):
    """Moves the highlight down to an option that may lie below the page."""
    for _ in range(30):
        machine.settle()
        if option in machine.screen_text:
            break
        machine.press("Down")
    move_to(machine, option)


def dismiss(machine, message):
    """Presses a key for the pop-up, and waits for the page to be drawn again without it."""
    machine.wait_for_screen(message)
    machine.press("Enter")
    machine.wait_for_screen(lambda _: message not in machine.screen_text)
    machine.settle()


def to_iscsi_configuration(machine):
    enter_setup(machine)
    choose(machine, "Device Manager", "iSCSI Configuration")
    machine.wait_for_screen("iSCSI Initiator Name")
    machine.settle()


def name_the_initiator(machine):
    # The value runs on past the options' column.
    type_into(machine, "iSCSI Initiator Name", INITIATOR, shown=INITIATOR[:20])
    machine.settle()


def add_attempt(machine):
    """From the main page to the page of a new attempt on the card."""
    choose(machine, "Add an Attempt")
    machine.wait_for_screen(MAC_ENTRY)
    choose(machine, MAC_ENTRY)
    machine.wait_for_screen("Attempt Configuration")
    machine.settle()


def save(machine):
    """Saves the attempt, which leaves for the card's list, and goes back to the main page."""
    scroll_to(machine, "Save Changes")
    choose(machine, "Save Changes")
    machine.wait_for_screen("MAC Selection")
    machine.press("Esc")
    machine.wait_for_screen("Add an Attempt")
    machine.settle()


def to_shell(machine):
    """From the main iSCSI page through the boot manager to the shell, before the card's network boot options, which
    would wait for DHCP."""
    for _ in range(2):
        machine.press("Esc")
        machine.settle()
    choose(machine, "Boot Manager", "UEFI Shell")
    to_prompt(machine)


def refused_save(machine, message):
    scroll_to(machine, "Save Changes")
    choose(machine, "Save Changes")
    dismiss(machine, message)


def attempt_entries(machine):
    """The attempts that the main page lists, from the top."""
    return re.findall(r"Attempt (\d)", "\n".join(line[:HELP_COLUMN] for line in machine.screen.display))


def test_the_pages_refuse_what_they_must_order_the_attempts_and_keep_only_what_is_saved(start_machine, make_disk):
    machine = start_machine(disks=[make_disk({})], options=USER_NETWORK_CARD)
    to_iscsi_configuration(machine)
    choose(machine, "Add an Attempt")
    dismiss(machine, "Error: please configure iSCSI initiator name first!")

    name_the_initiator(machine)
    # The card was started before setup ran, so the page offers it.
    add_attempt(machine)
    for field, text, message in [("Initiator Subnet Mask", "255.0.255.0", "Invalid Subnet Mask!"),
                                 ("Boot LUN", "12345", "Invalid LUN string!")]:
        choose(machine, field)
        machine.press(*["Backspace"] * 16)
        machine.type(text + "\r")
        dismiss(machine, message)
    pick(machine, "iSCSI Mode", "Enabled")
    retype(machine, "Gateway", "192.0.2.1")
    refused_save(machine, "Gateway address is set but subnet mask is zero.")
    retype(machine, "Gateway", "0.0.0.0")
    type_into(machine, "Target Name", TARGET_NAME)
    retype(machine, "Target Address", TARGET)
    # The new record's CHAP, with no name.
    refused_save(machine, "CHAP Name or CHAP Secret is invalid!")
    pick(machine, "Authentication Type", "None")
    save(machine)
    for _ in range(2):
        add_attempt(machine)
        save(machine)
    assert attempt_entries(machine) == ["1", "2", "3"]

    choose(machine, "Change Attempt Order")
    machine.wait_for_screen("Commit Changes and Exit")
    machine.settle()
    assert "mismatch" not in machine.screen_text, machine.screen_text
    # Attempt 3 carried up past the other two.
    choose(machine, "Change Attempt Order")
    machine.wait_for_screen(lambda screen: "Attempt 1" in highlighted(screen, "cyan"))
    machine.press("Down", "Down")
    machine.wait_for_screen(lambda screen: "Attempt 3" in highlighted(screen, "cyan"))
    machine.type("++")
    machine.settle()
    machine.press("Enter")
    machine.settle()
    choose(machine, "Commit Changes and Exit")
    machine.wait_for_screen("Add an Attempt")
    machine.settle()
    assert attempt_entries(machine) == ["3", "1", "2"]

    # An edit left unsaved does not reach the attempt.
    choose(machine, "Attempt 1")
    machine.wait_for_screen("Attempt Configuration")
    retype(machine, "Target Name", "iqn.2020-01.test:x")
    machine.press("Esc")
    machine.wait_for_screen("Add an Attempt")
    machine.settle()
    choose(machine, "Attempt 1")
    machine.wait_for_screen(TARGET_NAME)
    assert "test:x" not in machine.screen_text
    machine.press("Esc")
    machine.wait_for_screen("Add an Attempt")
    machine.settle()

    for _ in range(5):
        add_attempt(machine)
        save(machine)
    choose(machine, "Add an Attempt")
    choose(machine, MAC_ENTRY)
    machine.wait_for_screen("Can not create more attempts")
    assert "PcdMaxIScsiAttemptNumber" in machine.screen_text, machine.screen_text


# GRUB's own message, then back to the firmware, which goes on to the shell.
GRUB_THAT_RETURNS = {DEFAULT_LOADER: debian.GRUB, "EFI/debian/grub.cfg": "echo GRUB is here\nexit\n"}


@pytest.fixture
def loader_target(peer_network, tmp_path):
    debian.prepare()
    lun, served = serve(peer_network, tmp_path, GRUB_THAT_RETURNS, 16)
    yield peer_network, lun, served
    served.stop()


@tools_present("tgtd", "tgtadm")
def test_an_attempt_made_on_the_pages_logs_in_after_a_reset_and_boots_the_luns_loader(start_machine, make_disk,
                                                                                       loader_target):
    peers, lun, served = loader_target
    gateway = "192.0.2.1"
    payload = bytes((index * 37 + index // 503) % 256 for index in range(1 << 20))
    machine = start_machine(disks=[make_disk({"big.bin": payload})], options=peers.card_options(),
                            descriptors=[peers.tap])
    to_iscsi_configuration(machine)
    name_the_initiator(machine)
    add_attempt(machine)
    # The ISID is the card's MAC address with the first byte's top two bits cleared.
    assert "125400123456" in machine.screen_text, machine.screen_text
    pick(machine, "iSCSI Mode", "Enabled")
    retype(machine, "Initiator IP Address", STATION)
    retype(machine, "Initiator Subnet Mask", MASK)
    retype(machine, "Gateway", gateway)
    type_into(machine, "Target Name", TARGET_NAME)
    retype(machine, "Target Address", TARGET)
    retype(machine, "Boot LUN", "1")
    # A new record holds CHAP, which the page shows until None is chosen.
    scroll_to(machine, "Authentication Type")
    assert "<CHAP>" in highlighted(machine.screen), machine.screen_text
    pick(machine, "Authentication Type", "None")
    save(machine)
    assert "Attempt 1" in machine.screen_text
    to_shell(machine)

    machine.type("reset -fwui\r")
    machine.wait_for_screen("Select Entry")
    # The LUN's option is named from tgt's INQUIRY data.
    choose(machine, "Boot Manager", "IET VIRTUAL-DISK")
    machine.wait_for("GRUB is here")
    machine.wait_for_screen("Boot Manager")
    choose(machine, "UEFI Shell")
    to_prompt(machine)
    assert "iSCSI (IPv4, NicIndex=1)" in run(machine, "devtree")
    assert "Connection" in served.connections()

    lun_volume, local = volume_on(machine, "/iSCSI("), volume_on(machine, "/Pci(0x4,0x0)/")
    run(machine, rf"cp {local}:\big.bin {lun_volume}:\big.bin")
    assert lun.read("big.bin") == payload
