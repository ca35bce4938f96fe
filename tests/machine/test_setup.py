"""The setup application on the real machine: how it is reached, what its pages keep over a reset, and the systems that
its boot options start."""

import re

from tests.machine import debian
from tests.machine.form_screen import choose, highlighted, move_to, pick, type_into
from tests.machine.linux import COMMAND_LINE, Linux, grub_files


def enter_setup(machine):
    machine.press("F2")
    machine.wait_for_screen("MB RAM")
    machine.wait_for_screen("Select Entry")


def test_f2_and_reset_fwui_reach_the_front_page_which_keeps_french(start_machine):
    machine = start_machine()
    enter_setup(machine)
    assert "Standard PC" in machine.screen_text
    machine.press("Enter")
    machine.wait_for_screen("Français")
    machine.press("Down", "Enter")
    choose(machine, "Continuer")
    machine.wait_for("to skip startup.nsh")
    machine.press("Esc")
    machine.wait_for("Shell> ")
    machine.type("reset -fwui\r")
    machine.wait_for_screen("Choisir la langue")
    machine.wait_for_screen("Redémarrer")


def test_the_boot_manager_boots_the_chosen_disk(start_machine, make_disk):
    machine = start_machine(disks=[make_disk({}), make_disk(grub_files())])
    enter_setup(machine)
    choose(machine, "Boot Manager", "UEFI Misc Device 2")
    machine.wait_for("GRUB is here")
    Linux(machine).power_off()


def efi_variable(linux, name):
    digits = linux.run(f"od -An -tx1 -v /sys/firmware/efi/efivars/{name}-8be4df61-93ca-11d2-aa0d-00e098032b8c")
    return bytes.fromhex("".join(digits.split()))[4:]


def baud_rates(console):
    """Of each UART node in a list of device paths."""
    return [int.from_bytes(console[match.end() + 4:match.end() + 12], "little")
            for match in re.finditer(rb"\x03\x0e\x13\x00", console)]


def test_boot_maintenance_adds_orders_deletes_and_keeps_its_settings(start_machine, make_disk):
    debian.prepare()
    disk = make_disk({"linux.efi": debian.KERNEL, "initrd": debian.INITRD}, size_mib=64)
    machine = start_machine(disks=[disk])
    machine.wait_for("to skip startup.nsh")
    machine.press("Esc")
    machine.wait_for("Shell> ")
    machine.type('bcfg boot add 0 fs0:\\linux.efi "Spare entry"\r')
    machine.wait_for("Shell> ")
    machine.type("reset -fwui\r")
    machine.wait_for_screen("Select Entry")

    # A kernel picked in the explorer, with its command line as the option's data.
    choose(machine, "Boot Maintenance Manager", "Boot Options", "Add Boot Option", "NO VOLUME LABEL", "linux.efi")
    machine.wait_for_screen("Add a Boot Option")
    type_into(machine, "Input the description", "Debian kernel")
    type_into(machine, "Input Optional Data", f"initrd=initrd {COMMAND_LINE} from=setup", "from=setup")
    choose(machine, "Commit Changes and Exit")

    choose(machine, "Delete Boot Option", "Spare entry")
    machine.wait_for_screen(lambda screen: "[X]" in highlighted(screen))
    choose(machine, "Commit Changes and Exit")

    # The shell goes to the top; the kernel then starts only as the next boot.
    choose(machine, "Change Boot Order", "Change the order")
    move_to(machine, "UEFI Shell", "cyan")
    machine.type("++")
    machine.wait_for_screen(lambda screen: highlighted(screen, "cyan").startswith("UEFI Shell"))
    machine.press("Enter")
    machine.wait_for_screen(lambda screen: highlighted(screen).startswith("Change the order <UEFI Shell>"))
    choose(machine, "Commit Changes and Exit", "Go Back To Main Page")

    pick(machine, "Boot Next Value", "Debian kernel")
    type_into(machine, "Auto Boot Time-out", "7")
    machine.press("F10")
    machine.wait_for_screen("Save configuration changes?")
    machine.type("y")
    machine.wait_for_screen(lambda screen: "Auto Boot Time-out [7]" in highlighted(screen))

    # Six digits are refused at the fifth, and the discarded edit leaves the saved value.
    type_into(machine, "Auto Boot Time-out", "70000", "Auto Boot Time-out [7000]")
    machine.press("Esc")
    machine.wait_for_screen("'N' to discard and exit")
    machine.type("n")
    machine.wait_for_screen("Select Language")
    choose(machine, "Boot Maintenance Manager")
    machine.wait_for_screen("Auto Boot Time-out         [7]")

    choose(machine, "Console Options", "COM Attribute Setup Page", "Serial(0x0)")
    pick(machine, "Baud Rate", "9600")
    choose(machine, "Commit Changes and Exit")
    machine.wait_for_screen("COM Attribute Setup Page")
    machine.power_cut()

    machine = start_machine(disks=[disk], variables=machine.variables)
    linux = Linux(machine)
    assert linux.run("cat /proc/cmdline").endswith(" from=setup")
    listing = linux.run("efibootmgr -v")
    assert "Timeout: 7 seconds" in listing and "BootNext" not in listing
    options = dict(re.findall(r"^Boot(\w{4})\* ([^\t]+)", listing, re.MULTILINE))
    order = re.search(r"BootOrder: (\S+)", listing)[1].split(",")
    assert [options[number] for number in order] == ["UEFI Shell", "UEFI Misc Device", "Debian kernel"], listing
    assert options[re.search(r"BootCurrent: (\w+)", listing)[1]] == "Debian kernel"
    kernel_line = next(line for line in listing.splitlines() if "Debian kernel" in line)
    assert "File(\\linux.efi)" in kernel_line and "from=setup" in kernel_line.replace(".", "").replace("\0", "")
    assert set(baud_rates(efi_variable(linux, "ConOut"))) == {9600}
    linux.power_off()
