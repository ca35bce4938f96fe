"""What IPv4 children cost the pool: 1,000 configured children, each with a receive posted, against 100, counted in
pages of boot-services data that the transport probe reads from the memory map; and nothing lost once they are gone.
The pool keeps the pages that it freed for its next allocations, so a loss shows as a second round of 1,000 that ends
with more pages than the first. The card is on QEMU's user network with a static address."""

import re
import tempfile
from pathlib import Path

from bench.report import report
from tests.machine.disks import Disk
from tests.machine.flash import image
from tests.machine.qemu import USER_NETWORK_CARD, Machine
from tests.machine.test_shell import run, to_prompt


def pages(machine, count, command="children"):
    """Pages in use before the children, with them, and after; children6 makes IPv6 ones."""
    shown = run(machine, f"probe.efi {command} {count}")
    return tuple(map(int, re.search(r"pages (\d+) (\d+) (\d+)", shown).groups()))


def main(folder):
    machine = Machine(folder, memory="1G", disks=[Disk(folder / "probe.img", {"probe.efi": image("TransportProbe")})],
                      options=USER_NETWORK_CARD)
    try:
        to_prompt(machine)
        run(machine, "ifconfig -s eth0 static 10.0.2.15 255.255.255.0 10.0.2.2")
        pages(machine, 10)  # The layer's first use of its tables.
        before, with_hundred, _ = pages(machine, 100)
        first = pages(machine, 1000)
        second = pages(machine, 1000)
    finally:
        machine.power_cut()
    hundred, thousand = with_hundred - before, first[1] - first[0]
    report(f"pool for 1,000 children ({thousand} pages) over 100 ({hundred} pages)", thousand / max(hundred, 1),
           at_most=11)
    report("pages that a second round of 1,000 ends with beyond the first", second[2] - first[2], at_most=0, unit=" ")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as name:
        main(Path(name))
