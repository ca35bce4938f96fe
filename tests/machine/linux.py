"""Linux on a disk, behind either of Debian's loaders, and the shell on its serial line."""

import re

from tests.machine import debian
from tests.machine.disks import DEFAULT_LOADER

# The last three only save time under emulation.
COMMAND_LINE = "console=ttyS0 quiet panic=-1 mitigations=off cryptomgr.notests no_timer_check"


def kernel_files(initrd=None):
    """The kernel is an application too: it boots by itself with "initrd=initrd" and the command line as its options.
    The TPM tests pass debian.TPM_INITRD, whose tools need a disk of 64 MiB."""
    debian.prepare()
    return {"vmlinuz": debian.KERNEL, "initrd": initrd or debian.INITRD}


def grub_files():
    script = f"echo GRUB is here\nlinux /vmlinuz {COMMAND_LINE}\ninitrd /initrd\nboot\n"
    return kernel_files() | {DEFAULT_LOADER: debian.GRUB, "EFI/debian/grub.cfg": script}


def systemd_boot_files(initrd=None):
    entry = f"linux /vmlinuz\ninitrd /initrd\noptions {COMMAND_LINE}\n"
    return kernel_files(initrd) | {DEFAULT_LOADER: debian.SYSTEMD_BOOT, "loader/entries/linux.conf": entry}


class Linux:
    """Waits for the shell of a machine that is booting Linux."""

    def __init__(self, machine):
        self.machine = machine
        machine.wait_for(debian.PROMPT)

    def run(self, command):
        """What the command printed; it must succeed."""
        self.machine.type(f"{command}; echo status $?\n")
        status = self.machine.wait_for(re.compile(rf"status (\d+)\n{debian.PROMPT}"))[1]
        assert status == "0", f"{command} failed: {self.machine.before}"
        return self.machine.before.strip()

    def power_off(self):
        self.machine.type("poweroff -f\n")
        assert self.machine.wait_for_exit() == 0
