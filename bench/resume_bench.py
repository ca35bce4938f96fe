"""From the wake-up call to the waking vector, against a cold boot; and what the TPM modules cost without a TPM."""

import statistics
import tempfile
import time
from pathlib import Path

from bench.report import report
from tests.machine.disks import DEFAULT_LOADER, Disk
from tests.machine.flash import CODE_FLASH, image, pack_flash
from tests.machine.qemu import Machine

ROUNDS = 15
TPM_MODULES = ["TpmRegisterMapPeim", "TpmProbePeim", "TpmStartupPeim", "TpmHierarchyLockPeim"]


def milliseconds_until(machine, text, command=None):
    start = time.perf_counter()
    if command:
        machine.qmp(command)
    machine.wait_for(text)
    return (time.perf_counter() - start) * 1000


def boot_and_resume(folder, **arguments):
    """The boot counts from the first instruction, so QEMU's own start is in neither."""
    machine = Machine(folder, **arguments)
    try:
        boot = milliseconds_until(machine, "@loader")
        machine.wait_for("good night")
        machine.wait_until_asleep()
        return boot, milliseconds_until(machine, "@", command="system_wakeup")
    finally:
        machine.power_cut()


def main(folder):
    disks = [Disk(folder / "sleeper.img", {DEFAULT_LOADER: image("Sleeper")})]
    first = Machine(folder, disks=disks)
    first.wait_for("good night")
    first.power_cut()
    lean_flash = pack_flash(folder, "".join(f"omit {name}\n" for name in TPM_MODULES))
    runs = [[span for code in (CODE_FLASH, lean_flash)
             for span in boot_and_resume(folder, disks=disks, variables=first.variables, code=code)] for _ in range(ROUNDS)]
    columns = list(zip(*runs))
    boot, resume, _, _ = map(statistics.median, columns)
    report(f"to the waking vector ({resume:.0f} ms) over a cold boot to a loader ({boot:.0f} ms)", resume / boot, at_most=1)
    # One boot takes from 100 to 190 ms here, as the host pleases, far more than the probe may cost. The fastest of each
    # kind is the one that the host disturbed least.
    fastest, fastest_lean = min(columns[0]), min(columns[2])
    report(f"the fastest boot, which finds no TPM, over one that does not look ({fastest_lean:.0f} ms)",
           fastest / fastest_lean, at_most=1.05)


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as name:
        main(Path(name))
