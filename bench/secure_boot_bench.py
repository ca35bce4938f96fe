"""What secure boot costs under TCG: from QEMU's start to the loader, and from the loader to the kernel, with the
images signed by a key of db, on against off. Stand-ins that end QEMU at their first instruction take the places of
systemd-boot (in the first span) and of the kernel (in the second), each as large as what it stands for."""

import shutil
import statistics
import tempfile
from pathlib import Path

from bench.boot_bench import marks
from bench.report import report
from tests.machine import debian
from tests.machine.disks import DEFAULT_LOADER, MIB, Disk
from tests.machine.flash import CODE_FLASH, EMPTY_VARIABLES, image
from tests.machine.qemu import Machine, flash_options
from tests.machine.secure_boot import WRITE, Key, key_writes, sign_image, signed_write, stamp
from tests.machine.test_shell import run, to_prompt

ROUNDS = 9
ENROLLED = stamp(2026, 1, 1)


def stand_in(keys, folder, name, size):
    """The timed loader, with data behind its sections up to the size, signed by the db key."""
    padded = folder / f"{name}-unsigned.efi"
    contents = image("TimedLoader").read_bytes()
    padded.write_bytes(contents + bytes((size - len(contents)) // 8 * 8))
    return sign_image(keys["db"], padded, folder / f"{name}.efi")


def enrolled_variables(keys, folder):
    """In setup mode KEK and db need no signer, and PK signs itself last."""
    records = key_writes(*[(name, signed_write(name, keys[key].signature_list(), ENROLLED,
                                               keys["pk"] if name == "PK" else None), WRITE)
                           for name, key in (("KEK", "kek"), ("db", "db"), ("PK", "pk"))])
    machine = Machine(folder, disks=[Disk(folder / "keys.img", {"keys.bin": records})])
    try:
        to_prompt(machine)
        assert "Failed" not in run(machine, "dmpstore -all -l keys.bin")
        machine.type("reset -s\r")
        assert machine.wait_for_exit() == 0
    finally:
        machine.power_cut()
    return machine.variables


def median_loader(disk, variables, folder):
    """Each run on a copy of the variables, so that none sees what another wrote."""
    times = []
    for round_number in range(ROUNDS):
        copy = Path(shutil.copy(variables, folder / f"round{round_number}.bin"))
        times.append(marks(flash_options(CODE_FLASH, copy), disk)["loader"])
    return statistics.median(times)


def main(folder):
    debian.prepare()
    keys = {name: Key(folder, name) for name in ("pk", "kek", "db")}
    states = {"off": EMPTY_VARIABLES, "on": enrolled_variables(keys, folder)}

    loader = stand_in(keys, folder, "loader", debian.SYSTEMD_BOOT.stat().st_size)
    to_loader = {state: median_loader(Disk(folder / "loader.img", {DEFAULT_LOADER: loader}), variables, folder)
                 for state, variables in states.items()}
    report(f"QEMU's start to the loader, on ({to_loader['on']:.0f} ms) against off ({to_loader['off']:.0f} ms)",
           to_loader["on"] / to_loader["off"], at_most=1.15)

    kernel = stand_in(keys, folder, "kernel", debian.KERNEL.stat().st_size)
    chain = Disk(folder / "chain.img", {DEFAULT_LOADER: sign_image(keys["db"], debian.SYSTEMD_BOOT, folder / "sd.efi"),
                                        "kernel.efi": kernel, "loader/entries/kernel.conf": "efi /kernel.efi\n"},
                 size_mib=64)
    to_kernel = {state: median_loader(chain, variables, folder) - to_loader[state] for state, variables in states.items()}
    report(f"the loader to the kernel, on ({to_kernel['on']:.0f} ms) against off ({to_kernel['off']:.0f} ms)",
           to_kernel["on"] / to_kernel["off"], at_most=3)
    megabytes = kernel.stat().st_size / MIB
    print(f"      {megabytes / max(to_kernel['on'] - to_kernel['off'], 1) * 1000:6.1f} MB/s  checking the kernel "
          f"({megabytes:.1f} MiB), digest and signature")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as name:
        main(Path(name))
