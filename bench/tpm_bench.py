"""QEMU's start to a loader with a TPM 2.0 whose boot measures only its SHA-256 bank, against the same boot without a
TPM; three banks (SHA-1, SHA-256 and SHA-384) against that one; and where the clock of those boots goes: hashing, and
the TPM's commands, from the processor's place sampled about once a millisecond."""

import re
import shutil
import statistics
import tempfile
from pathlib import Path

from bench import profile_bench as profile
from bench.boot_bench import boot_command, marked_flash, marks, start_disk
from bench.report import report
from tests.machine.flash import CODE_FLASH, EMPTY_VARIABLES
from tests.machine.qemu import flash_options
from tests.machine.tpm import Tpm

ROUNDS = 9
SAMPLED_BOOTS = 4
ONE_BANK, THREE_BANKS = "sha256", "sha1,sha256,sha384"

# Where a sample counts as hashing, or as sending a command to the TPM and waiting for its answer.
HASHING = re.compile(r"sha\d*_block|SHA\d+_(Update|Final|Init)|Sha\w*Digest|HashAll|Authenticode", re.I)
TPM_COMMANDS = re.compile(r"Transport::|tpm::.*(Send|Receive|Command)")


class Tpms:
    """A TPM for each set of banks, made once; each boot starts it anew on its saved state."""

    def __init__(self, folder):
        self.folder = folder

    def options(self, banks):
        state = self.folder / banks.replace(",", "-")
        fresh = not state.exists()
        state.mkdir(exist_ok=True)
        self.running = Tpm(state, "tpm-crb", 2, banks if fresh else None)
        return self.running.options

    def stop(self):
        self.running.stop()


def boot_time(firmware, disk, tpms, banks):
    if banks is None:
        return marks(firmware, disk)["loader"]
    try:
        return marks(firmware + tpms.options(banks), disk)["loader"]
    finally:
        tpms.stop()


def shares(folder, firmware, disk, tpms, banks):
    """The parts of the boot's samples that went to hashing and to the TPM's commands."""
    images = profile.Images()
    memory = folder / "memory.bin"
    samples = []
    for boot in range(SAMPLED_BOOTS):
        command = boot_command(firmware + tpms.options(banks), disk)
        try:
            samples += profile.sampled_boot(command, folder, memory if boot == 0 else None)
        finally:
            tpms.stop()
    images.find(memory.read_bytes(), 0, step=profile.PAGE)
    memory.unlink()
    flash = CODE_FLASH.read_bytes()
    images.find(flash, (1 << 32) - len(flash))
    named = [images.name(address) for _, address in samples]
    functions = profile.demangle({function for _, function in named})
    names = [functions.get(function, function) for _, function in named]
    total = max(len(names), 1)
    return (sum(bool(HASHING.search(name)) for name in names) / total,
            sum(bool(TPM_COMMANDS.search(name)) for name in names) / total)


def main(folder):
    disk = start_disk(folder)
    variables = Path(shutil.copy(EMPTY_VARIABLES, folder / "booted-before.bin"))
    firmware = flash_options(CODE_FLASH, variables)
    tpms = Tpms(folder)
    kinds = {"no TPM": None, "one bank": ONE_BANK, "three banks": THREE_BANKS}
    for banks in kinds.values():
        boot_time(firmware, disk, tpms, banks)  # Each store and TPM has booted once before.
    runs = {name: [] for name in kinds}
    for _ in range(ROUNDS):
        for name, banks in kinds.items():
            runs[name].append(boot_time(firmware, disk, tpms, banks))
    median = {name: statistics.median(times) for name, times in runs.items()}

    report(f"to a loader measuring SHA-256 ({median['one bank']:.0f} ms) over no TPM ({median['no TPM']:.0f} ms)",
           median["one bank"] / median["no TPM"], at_most=2)
    report(f"three banks ({median['three banks']:.0f} ms) over one", median["three banks"] / median["one bank"],
           at_most=1.5)
    marked = marked_flash(folder, variables)
    for name in ("one bank", "three banks"):
        hashing, commands = shares(folder, marked, disk, tpms, kinds[name])
        print(f"      {name}: hashing {hashing * median[name]:.0f} ms, TPM commands {commands * median[name]:.0f} ms "
              f"(of {median[name]:.0f} ms, by clock samples)")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as name:
        main(Path(name))
