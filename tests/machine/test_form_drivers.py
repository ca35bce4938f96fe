"""The form drivers on the real machine: the page of the drivers' health, and the preferred resolution."""

from tests.machine.disks import DEFAULT_LOADER
from tests.machine.flash import image

DISPLAY = ["-device", "VGA,romfile=,addr=1"]
PLATFORM_FORMS = "7235C51C-0C80-4CAB-87AC-3B084A6304B1"


def test_the_test_driver_is_repaired_from_the_health_page(start_machine, make_disk):
    disk = make_disk({DEFAULT_LOADER: image("TestHealthApplication")})
    machine = start_machine(disks=[disk])
    machine.wait_for_screen("Test Health Driver    Test Controller")
    machine.wait_for_screen("Repair Required.")
    machine.press("Enter")
    machine.wait_for_screen(lambda _: "Healthy." in machine.screen_text and "Repair" not in machine.screen_text)
    assert "Test Health Driver" in machine.screen_text


def test_a_chosen_resolution_is_the_shells_after_a_reset(start_machine, make_disk):
    disk = make_disk({"show.efi": image("ShowFormSet")})
    machine = start_machine(disks=[disk], options=DISPLAY)
    machine.wait_for("Shell> ")
    assert (machine.screenshot().width, machine.screenshot().height) == (1024, 768)
    machine.type(f"fs0:\\show.efi {PLATFORM_FORMS}\r")
    machine.wait_for_screen("Change Preferred           <640x480>")
    machine.press("Enter")
    machine.wait_for_screen("1920x1080")
    machine.press("Down", "Enter")
    machine.wait_for_screen("Change Preferred           <800x600>")
    machine.press("Down", "Enter")
    machine.wait_for("Shell> ")

    machine.type("reset\r")
    machine.wait_for("startup.nsh")
    machine.wait_for("Shell> ")
    assert (machine.screenshot().width, machine.screenshot().height) == (800, 600)
    machine.type(f"fs0:\\show.efi {PLATFORM_FORMS}\r")
    machine.wait_for_screen("Next Boot")
    machine.wait_for_screen("Preferred Resolution at    800x600")
