"""`make fwts`: boots Linux on the firmware, runs the Firmware Test Suite in a guest of Debian's testing release, and
prints the suite's summary. It fails unless each test ran and none failed. The whole log stays in build/fwts."""

import os
import re
import sys
import tempfile
import time
from pathlib import Path

import pexpect

from tests.fwts import guest
from tests.machine import debian
from tests.machine.disks import Disk
from tests.machine.linux import Linux, systemd_boot_files
from tests.machine.qemu import TCG, Machine

TESTS = ["mtrr", "dmicheck", "klog", "uefirtvariable", "uefirttime", "uefibootpath"]
LOG = guest.FOLDER / "results.log"
# The tests take seconds; their writes to the flash can take minutes on a busy host.
SUITE_PATIENCE = 900

# KVM only on request: under TCG the processors run on one host thread, as in the machine tests.
ACCELERATOR = {"tcg": TCG, "kvm": "kvm"}[os.environ.get("ACCEL", "tcg")]
PROCESSORS = 4
MEMORY = "2G"
SYSTEM_SLOT, ROOT_SLOT = 4, 5
ROOT_DEVICE = "/dev/vdb"  # the second virtio disk, by slot
MOUNT_POINT = "/guest"
FILE_SYSTEMS = [("proc", "/proc"), ("sysfs", "/sys"), ("devtmpfs", "/dev"), ("efivarfs", "/sys/firmware/efi/efivars")]

# The summary table: one row a test, with its counts of passed, failed, aborted, warned, skipped and informed.
COLUMNS = ["Pass", "Fail", "Abort", "Warn", "Skip", "Info"]
ROW = re.compile(r"^(\w+)\s*\|" + r"\s*(\d*)\|" * len(COLUMNS), re.MULTILINE)


def kvm_lacks():
    """Why KVM cannot boot the guest here, or None. Without the processor's virtualization (vmx or svm), a host's KVM
    emulates the guest's supervisor code: Linux's decompression then takes minutes, and the first SSE or 16-byte
    compare-exchange instruction, in a boot loader or in Linux itself, stops the machine with an emulation failure."""
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return "/dev/kvm cannot be opened"
    if not re.search(r"^flags\s*:.*\b(vmx|svm)\b", Path("/proc/cpuinfo").read_text(), re.MULTILINE):
        return "KVM here runs without the processor's virtualization (no vmx or svm), which Linux cannot boot on"
    return None


def boot(folder):
    system = Disk(folder / "system.img", systemd_boot_files())
    # The guest's writes go to a scratch file that QEMU drops, so the image stays as made.
    root = ["-drive", f"if=none,id=root,format=raw,snapshot=on,file={guest.ROOT_IMAGE}",
            "-device", f"virtio-blk-pci,drive=root,addr={ROOT_SLOT:x}"]
    return Machine(folder, memory=MEMORY, processors=PROCESSORS, disks={SYSTEM_SLOT: system}, options=root,
                   accelerator=ACCELERATOR)


def enter_guest(linux):
    linux.run(f"mkdir -p {MOUNT_POINT} && mount -t ext4 {ROOT_DEVICE} {MOUNT_POINT}")
    for kind, place in FILE_SYSTEMS:
        linux.run(f"mount -t {kind} {kind} {MOUNT_POINT}{place}")
    for module in ["efi_test", *guest.KERNEL_MODULES]:
        linux.run(f"insmod {MOUNT_POINT}/{guest.MODULE_FOLDER}/{module}.ko")


def run_suite(linux):
    """The suite's log. Its exit status says less than its summary, which is read instead."""
    machine = linux.machine
    machine.type(f"chroot {MOUNT_POINT} fwts -q -r /tmp/results.log {' '.join(TESTS)}; echo status $?\n")
    end = re.compile(rf"status \d+\n{debian.PROMPT}")
    ended = machine.expect([end, pexpect.EOF, pexpect.TIMEOUT], timeout=SUITE_PATIENCE)
    assert ended == 0, f"fwts did not end; the line ends with:\n{machine.transcript[-3000:]}"
    return linux.run(f"cat {MOUNT_POINT}/tmp/results.log")


def verdicts(log):
    """{test: why it did not pass, or None}: a test passes if it passed checks and failed or aborted none."""
    rows = {name: dict(zip(COLUMNS, (int(count or 0) for count in counts))) for name, *counts in ROW.findall(log)}
    outcome = {}
    for test in TESTS:
        counts = rows.get(test)
        if counts is None:
            outcome[test] = "did not run"
        elif counts["Fail"] or counts["Abort"]:
            outcome[test] = f"{counts['Fail']} failed, {counts['Abort']} aborted"
        elif not counts["Pass"]:
            outcome[test] = "passed no check"
        else:
            outcome[test] = None
    return outcome


def summary(log):
    """From the failures' summary to the end; without one, the table, or else the end of the log."""
    start = re.search(r"^Test Failure Summary|^Test\s+\|Pass", log, re.MULTILINE)
    return log[start.start() if start else -3000 :].strip()


def main():
    if ACCELERATOR == "kvm" and (why := kvm_lacks()):
        print(f"Not running under KVM: {why}. Without ACCEL=kvm the suite runs under TCG.", file=sys.stderr)
        return 2
    kernel = guest.prepare()
    with tempfile.TemporaryDirectory(dir=guest.FOLDER) as folder:
        start = time.monotonic()
        machine = boot(Path(folder))
        try:
            print(f"Booting Linux {kernel.release} with {PROCESSORS} processors under {ACCELERATOR}", flush=True)
            linux = Linux(machine)
            enter_guest(linux)
            print(f"Running fwts {' '.join(TESTS)}", flush=True)
            log = run_suite(linux)
            linux.power_off()
        finally:
            machine.power_cut()
    LOG.write_text(log + "\n")
    print(summary(log))
    outcome = verdicts(log)
    print(f"\nThe whole log is in {LOG}; the run took {time.monotonic() - start:.0f} s.")
    for test, why in outcome.items():
        print(f"  {test:16} {why or 'passed'}")
    return 1 if any(outcome.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
