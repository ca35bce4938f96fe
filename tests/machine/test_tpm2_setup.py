"""The TCG2 page against swtpm: what it shows of the TPM, and the presence requests that it leaves for the next boot,
which the firmware carries out after the console's confirmation."""

import re
import struct

import pytest

from tests.machine import debian
from tests.machine.flash import image
from tests.machine.linux import COMMAND_LINE, Linux, kernel_files, systemd_boot_files
from tests.machine.test_measured_boot import check_replay, linux_log
from tests.machine.form_screen import move_to, pick
from tests.machine.test_resume import make_tpm  # noqa: F401 (a fixture)

TCG2_FORMS = "6339D487-26BA-424B-9A5D-687E25D740BC"
# Where QEMU keeps the presence area, and its request and parameter words.
AREA = 0xFED45000
REQUEST, LAST_REQUEST, RESPONSE = 0x109, 0x111, 0x105


def open_page(machine):
    machine.wait_for("Shell> ")
    machine.type(f"fs0:\\show.efi {TCG2_FORMS}\r")
    machine.wait_for_screen("Current TPM Device")
    machine.settle()


def page_text(machine):
    """The whole form, scrolled through once."""
    seen = machine.screen_text
    for _ in range(40):
        machine.press("Down")
        machine.settle()
        seen += machine.screen_text
    return " ".join(seen.split())


def bring_into_view(machine, option):
    for _ in range(40):
        if option in machine.screen_text:
            return
        machine.press("Down")
        machine.settle()
    raise AssertionError(f"{option!r} is not on the page:\n{machine.screen_text}")


def words(machine, *offsets):
    area = machine.read_memory(AREA, 0x200)
    return [struct.unpack_from("<I", area, offset)[0] for offset in offsets]


def shell_machine(start_machine, make_disk, tpm=None, board="q35"):
    return start_machine(board=board, disks=[make_disk({"show.efi": image("ShowFormSet")})],
                         options=tpm.options if tpm else [])


@pytest.mark.parametrize("board, device, interface", [("q35", "tpm-crb", "PTP CRB"), ("pc", "tpm-tis", "PTP FIFO")])
def test_the_page_shows_the_tpm(start_machine, make_disk, make_tpm, board, device, interface):
    machine = shell_machine(start_machine, make_disk, make_tpm(device, 2, "sha1,sha256,sha384"), board)
    open_page(machine)
    shown = page_text(machine)
    # Prompts wrap in their column, so each value stands between the two lines of its prompt.
    assert "Current TPM Device TPM 2.0" in shown
    assert f"Current TPM Device {interface} Interface" in shown
    # swtpm's manufacturer and firmware version 1 (0x20191023), both halves whole.
    assert "HID from TPM2 ACPI Table IBM82174131" in shown
    assert "Active PCR Hash SHA1, SHA256, SHA384 Algorithm" in shown
    assert "Supported Event Log Format TCG_2" in shown
    assert "Active PCR Banks SHA1, SHA256, SHA384" in shown


def test_without_a_tpm_the_page_says_so(start_machine, make_disk):
    machine = shell_machine(start_machine, make_disk)
    open_page(machine)
    assert "Not Found" in machine.screen_text
    assert "HID from" not in machine.screen_text


def test_a_new_bank_is_allocated_after_the_consoles_confirmation(start_machine, make_disk, make_tpm):
    machine = shell_machine(start_machine, make_disk, make_tpm("tpm-crb", 2, "sha256"))
    open_page(machine)
    bring_into_view(machine, "PCR Bank: SHA384")
    move_to(machine, "PCR Bank: SHA384")
    machine.press("Enter")
    machine.settle()
    assert words(machine, REQUEST, REQUEST + 4) == [23, 0x6]

    machine.press("Esc")
    machine.wait_for("Shell> ")
    machine.type("reset\r")
    machine.wait_for("Press Y")
    machine.type("y")
    # The allocation takes one reset more.
    open_page(machine)
    shown = page_text(machine)
    assert "Active PCR Hash SHA256, SHA384 Algorithm" in shown
    assert words(machine, REQUEST, LAST_REQUEST, RESPONSE) == [0, 23, 0]
    assert machine.transcript.count("Press Y") == 1


def test_a_refused_request_changes_nothing(start_machine, make_disk, make_tpm):
    machine = shell_machine(start_machine, make_disk, make_tpm("tpm-crb", 2, "sha256"))
    open_page(machine)
    bring_into_view(machine, "TPM2 Operation")
    pick(machine, "TPM2 Operation", "TPM2 ClearControl(NO) + Clear")
    assert words(machine, REQUEST) == [5]
    machine.press("Esc")
    machine.wait_for("Shell> ")
    machine.type("reset\r")
    machine.wait_for("Press Y")
    machine.type("n")
    machine.wait_for("Shell> ")
    assert words(machine, REQUEST, LAST_REQUEST, RESPONSE) == [0, 5, 0xFFFFFFF0]


def tpm_linux(start_machine, make_disk, tpm, board="q35"):
    """Linux with the TPM tools."""
    disk = make_disk(systemd_boot_files(debian.TPM_INITRD), size_mib=64)
    return Linux(start_machine(board=board, disks=[disk], options=tpm.options))


def owner_password_set(linux):
    found = re.search(r"ownerAuthSet:\s*(\d)", linux.run("tpm2 getcap properties-variable"))
    return found.group(1) == "1"


def test_a_clear_that_linux_asks_for_takes_the_owners_password(start_machine, make_disk, make_tpm):
    linux = tpm_linux(start_machine, make_disk, make_tpm("tpm-crb", 2, "sha256"))
    linux.run("tpm2 changeauth -c owner secret")
    assert owner_password_set(linux)
    linux.run("echo 5 > /sys/class/tpm/tpm0/ppi/request")
    linux.machine.type("reboot -f\n")
    linux.machine.wait_for("Press Y")
    linux.machine.type("y")

    linux = Linux(linux.machine)
    assert not owner_password_set(linux)
    assert linux.run("cat /sys/class/tpm/tpm0/ppi/response") == "5 0: Success"


def test_a_bank_that_linux_asks_for_is_allocated_and_replays(start_machine, make_disk, make_tpm):
    linux = tpm_linux(start_machine, make_disk, make_tpm("tpm-tis", 2, "sha256"), board="pc")
    assert linux.run("ls /sys/class/tpm/tpm0/ | grep pcr- || true") == "pcr-sha256"
    linux.run("echo 23 6 > /sys/class/tpm/tpm0/ppi/request")
    linux.machine.type("reboot -f\n")
    linux.machine.wait_for("Press Y")
    linux.machine.type("Y")

    linux = Linux(linux.machine)
    assert linux.run("cat /sys/class/tpm/tpm0/ppi/response") == "23 0: Success"
    sizes, records = linux_log(linux)
    assert set(sizes) == {0xB, 0xC}
    check_replay(linux, sizes, records)
    assert "sha384:" in linux.run("tpm2 pcrread sha384:0,4,7")
    # The allocation is carried out once.
    assert linux.machine.transcript.count("Press Y") == 1


def test_the_tpm2_table_takes_the_revision_chosen_on_the_page(start_machine, make_disk, make_tpm):
    tpm = make_tpm("tpm-crb", 2, "sha256")
    machine = start_machine(disks=[make_disk(kernel_files() | {"show.efi": image("ShowFormSet")})],
                            options=tpm.options)
    open_page(machine)
    pick(machine, "Attempt Rev of TPM2 ACPI", "Rev 3")
    machine.press("F10")
    machine.wait_for_screen("Save configuration changes?")
    machine.type("y")
    machine.wait_for_screen(lambda _: "Save configuration" not in machine.screen_text)
    # The setting backs the platform's own, so nothing warns that it would not take effect.
    machine.settle()
    assert "WARNING" not in machine.screen_text
    machine.press("Esc")
    machine.wait_for("Shell> ")
    machine.type("reset\r")
    open_page(machine)
    assert "Current Rev of TPM2 ACPI   Rev 3" in machine.screen_text
    machine.press("Esc")
    machine.wait_for("Shell> ")

    machine.type(f"fs0:\\vmlinuz initrd=initrd {COMMAND_LINE}\r")
    table = bytes.fromhex(Linux(machine).run("xxd -p /sys/firmware/acpi/tables/TPM2").replace("\n", ""))
    assert (len(table), struct.unpack_from("<I", table, 4)[0], table[8]) == (64, 64, 3)
    assert sum(table) % 256 == 0
