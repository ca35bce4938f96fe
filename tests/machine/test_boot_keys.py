"""Hot keys that bcfg gives boot options, which boot selection hears as the machine starts."""

from tests.machine.flash import image
from tests.machine.probe import Probe
from tests.machine.test_shell import PROMPT, run

F5_SCAN_CODE = 0x0F
ONE_KEY = 1 << 30


def test_a_hot_key_boots_its_option_and_without_it_the_first_boots(start_machine, make_disk):
    disk = make_disk({"probe.efi": image("BootProbe")})
    machine = start_machine(disks=[disk])
    machine.wait_for("to skip startup.nsh")
    machine.press("Esc")
    machine.wait_for("Shell> ")
    run(machine, "fs0:")
    for position, description in enumerate(("First", "Second")):
        run(machine, rf'bcfg boot add {position} fs0:\probe.efi "{description}"')
    assert run(machine, f"bcfg boot -opt 1 {ONE_KEY:#x} {F5_SCAN_CODE:#x} 0") == ""
    machine.type("reset -s\r")
    assert machine.wait_for_exit() == 0

    with_key = start_machine(disks=[disk], variables=machine.variables)
    with_key.press("F5")
    probe = Probe(with_key)
    with_key.power_cut()
    assert probe.current == "Second"

    plain = start_machine(disks=[disk], variables=machine.variables)
    assert Probe(plain).current == "First"
