"""The form browser and FormPresenter on the real machine, with the test form as the disk's loader."""

from tests.machine.disks import DEFAULT_LOADER
from tests.machine.flash import image


def test_a_form_is_edited_and_its_variable_outlives_the_power(start_machine, make_disk):
    disk = make_disk({DEFAULT_LOADER: image("TestFormApplication")})
    machine = start_machine(disks=[disk])
    machine.wait_for_screen("[-9223372036854775808]")
    machine.press("Down", "Down", "Enter")
    machine.type("300\r")
    machine.wait_for_screen("[30]")
    machine.press("Up", "Up", "Up", "Enter")
    machine.wait_for_screen("Stored flag                [X]")
    machine.type(" ")
    machine.press("F10")
    machine.wait_for_screen("Save configuration changes?")
    machine.type("y")
    machine.wait_for_screen(lambda _: "Configuration changed" not in machine.screen_text)
    machine.power_cut()

    machine = start_machine(disks=[disk], variables=machine.variables)
    machine.wait_for_screen("All Kinds")
    machine.press("Up", "Enter")
    machine.wait_for_screen("Stored flag                [ ]")
